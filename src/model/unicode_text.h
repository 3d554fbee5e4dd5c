#pragma once

// Text comparisons that follow Unicode rather than bytes: names typed in a terminal may arrive
// decomposed, and people expect "demo" to find "Demo".

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::text {

// Without white space and line breaks at either end.
std::string trimmed(std::string_view text);

// Without punctuation (any Unicode punctuation category) at either end; white space stays.
std::string trimmedPunctuation(std::string_view text);

// Lower case by the Unicode rules of no particular language.
std::string lowercased(std::string_view text);

// Equal when case and canonical differences are ignored ("focus" names "Focus").
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Equal as text: canonically equivalent forms (composed or decomposed accents) count as equal.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Whether `text` contains `part`, ignoring case and canonical differences.
bool containsIgnoringCase(std::string_view text, std::string_view part);

// Marks that reorder how text reads (U+202E shows "gpj.mp4" as "4pm.jpg") or break it into lines:
// ALM, LRM, RLM, the embeddings and overrides, the isolates, the line and paragraph separators.
bool isDirectionControl(char32_t c);

// The text with every control character (C0, DEL, C1: escape sequences, line breaks, tabs), every
// direction control and every byte that is not valid UTF-8 replaced by U+FFFD, so it can be shown
// in a terminal or a tab-separated row as it is and reads in its own order.
std::string printable(std::string_view text);

// The text without direction controls.
std::string withoutDirectionControls(std::string_view text);

// The text with its no-break spaces (U+00A0, U+2007, U+202F: dates and times put them before
// "PM") as plain spaces, as a file name that scripts handle needs them.
std::string withPlainSpaces(std::string_view text);

// The text with each character that `replace` gives a text for replaced by that text; bytes that
// are not valid UTF-8 stay as they are.
std::string replacedCharacters(std::string_view text,
                               const std::function<std::optional<std::string>(char32_t)>& replace);

// The number of user-perceived characters (extended grapheme clusters) in `text`.
std::size_t graphemeCount(std::string_view text);

// The first `count` user-perceived characters of `text`; all of it when it has fewer.
std::string graphemePrefix(std::string_view text, std::size_t count);

} // namespace velmo::text
