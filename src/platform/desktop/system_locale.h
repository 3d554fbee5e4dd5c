#pragma once

#include <string>

namespace velmo {

// The user's locale as an identifier such as "en_GB", from LC_ALL, LC_MESSAGES or LANG;
// "en_US" when none is set or it is the plain "C"/"POSIX" locale.
std::string systemLocaleIdentifier();

} // namespace velmo
