#pragma once

// One suggested cut from the words of a take: a long pause or a filler word. A plain value that
// lives as long as the list showing it; never stored.

#include <string>

namespace velmo {

struct EditSuggestion {
    double start = 0; // source seconds
    double end = 0;
    std::string reason; // "Long pause", or "Possible filler: " and the word as written

    // Tells rows of a list apart: "12.35-13.9-Long pause" (numbers in their shortest form that
    // reads back as the same double, whole numbers with ".0").
    std::string id() const;

    bool operator==(const EditSuggestion&) const = default;
};

} // namespace velmo
