/*
 * Spells a suggestion's start, end and reason as one id string.
 */
#include "tools/edit_suggestion.h"

#include <fmt/format.h>

namespace velmo {

namespace {

std::string shortest(double value) {
    std::string text = fmt::format("{}", value);
    // Exponents, inf and nan are left alone: 12 becomes "12.0", 1e+20 stays.
    if (text.find_first_of(".eEin") == std::string::npos) text += ".0";
    return text;
}

} // namespace

std::string EditSuggestion::id() const {
    return shortest(start) + "-" + shortest(end) + "-" + reason;
}

} // namespace velmo
