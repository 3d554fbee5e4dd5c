#pragma once

// Text handling that follows Unicode rather than bytes: names typed in a terminal may arrive
// decomposed, and people expect "demo" to find "Demo". Exact equality is sameText().

#include <string>
#include <string_view>

namespace velmo::text {

// Without white space and line breaks at either end.
std::string trimmed(std::string_view text);

// Whether `text` contains `part`, ignoring case and canonical differences.
bool containsIgnoringCase(std::string_view text, std::string_view part);

} // namespace velmo::text
