#pragma once

#include <optional>
#include <string>

namespace velmo {

// The name of a locale in its own language ("Deutsch (Deutschland)" for de_DE or de-DE), or the
// identifier itself when the locale has no name.
std::string localeOwnName(const std::string& identifier);

// The name of a locale in the user's current language ("German (Germany)" for de_DE when the
// user reads English), or nothing when there is no name for it.
std::optional<std::string> localeDisplayName(const std::string& identifier);

// The language code of the user's current locale ("de"); empty when it has none.
std::string currentLanguageCode();

} // namespace velmo
