#pragma once

#include <string>

namespace velmo {

// The name of a locale in its own language ("Deutsch (Deutschland)" for de_DE or de-DE), or the
// identifier itself when the locale has no name.
std::string localeOwnName(const std::string& identifier);

} // namespace velmo
