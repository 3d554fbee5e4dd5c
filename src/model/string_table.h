#pragma once

// Interface texts in the user's language. Every text is looked up with its English wording as
// the key; the English wording shows wherever the table has no entry, and everywhere while no
// table is installed (the command line never installs one: scripts read its English output).
// Threads: a table is installed before anything looks up (before the first window); lookups
// may then come from any thread.

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmo {

// English text -> the same text in one language. Placeholders %1…%9 keep their numbers, so a
// translation may move them.
using StringTable = std::unordered_map<std::string, std::string>;

// Makes `table` the one every lookup uses from now on.
void installStringTable(StringTable table);

// `english` in the interface language.
std::string localized(std::string_view english);

// `english` in the interface language, with %1…%9 replaced by `args` in one pass (so an argument
// that holds "%2" stays as it is).
std::string localized(std::string_view english, std::initializer_list<std::string_view> args);

// `format` with %1…%9 replaced by `args`; a marker without an argument stays as written.
std::string fillPlaceholders(std::string_view format, std::initializer_list<std::string_view> args);

// Marks an English text that is looked up later, where it is used (a constant shown as an error
// or a name from a table), so that the string tables can be checked for it.
constexpr const char* textKey(const char* english) {
    return english;
}

// Marks an English text that stays as it stands in every language: a name (a music track's, a
// language's own), words for a program rather than a person, or a line for the terminal.
constexpr const char* untranslated(const char* text) {
    return text;
}

} // namespace velmo
