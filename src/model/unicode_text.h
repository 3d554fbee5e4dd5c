#pragma once

// Text comparisons that follow Unicode rather than bytes: names typed in a terminal may arrive
// decomposed, and people expect "demo" to find "Demo".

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

} // namespace velmo::text
