#pragma once

// Title and end cards over the finished timeline: which card is on screen, how far it has been
// revealed away, and how a card transition draws a reveal amount. Pure; any thread.

#include "model/edit.h"

#include <optional>

namespace velmo {

struct Cards {
    struct Phase {
        Card card;
        double reveal = 0; // 0 shows only the card, 1 only the video
        bool operator==(const Phase&) const = default;
    };

    struct Motion {
        double alpha = 1; // the card's opacity
        double rise = 0;  // how far it has slid up, 0 to 1 of the frame's height
        double scale = 1;
        bool operator==(const Motion&) const = default;
    };

    // The card at finished time t of a video `total` finished seconds long; the title card wins
    // where both would apply.
    static std::optional<Phase> phase(double t, const Edit& edit, double total);

    static Motion motion(CardTransition transition, double reveal);

    // The cubic ease-in-out every timed change uses: 0 below 0 (and for NaN), 1 from 1 on.
    static double ease(double f);
};

} // namespace velmo
