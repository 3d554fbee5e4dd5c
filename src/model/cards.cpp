/*
 * Works out, for one moment of the finished video, which card covers it and how far it has given
 * way to the video. phase() gives a linear reveal amount, and motion() eases it and turns it into
 * opacity, slide and scale.
 */
#include "model/cards.h"

#include <algorithm>

namespace velmo {

namespace {

constexpr double kMaxRamp = 0.6;

// Half the duration at most, so the ramp fits inside the card: 0.8 s gives 0.4, 3 s gives 0.6.
double ramp(double duration) {
    return std::min(duration / 2, kMaxRamp);
}

} // namespace

double Cards::ease(double f) {
    if (!(f >= 0)) return 0;
    if (f < 0.5) return 4 * f * f * f;
    if (f < 1) {
        double g = 2 - 2 * f;
        return 1 - g * g * g / 2;
    }
    return 1;
}

std::optional<Cards::Phase> Cards::phase(double t, const Edit& edit, double total) {
    const bool cut = edit.style.transition == CardTransition::cut;
    if (edit.intro && t < edit.intro->duration) {
        const double d = edit.intro->duration, r = ramp(d);
        double reveal = 0;
        // Holds at 0, then climbs over the last r seconds: with d = 3, t = 2.7 gives 0.5. The end
        // card runs the other way, from 1 at its start down to 0.
        if (!cut && r > 0) reveal = std::clamp((t - (d - r)) / r, 0.0, 1.0);
        return Phase{*edit.intro, reveal};
    }
    if (edit.style.outro && t >= total - edit.style.outro->duration) {
        const double d = edit.style.outro->duration, r = ramp(d);
        double reveal = 0;
        if (!cut && r > 0) reveal = std::clamp(1 - (t - (total - d)) / r, 0.0, 1.0);
        return Phase{*edit.style.outro, reveal};
    }
    return std::nullopt;
}

Cards::Motion Cards::motion(CardTransition transition, double reveal) {
    const double a = ease(reveal);
    switch (transition) {
    case CardTransition::fade:
        return {1 - a, 0, 1};
    case CardTransition::slide:
        return {1, a, 1};
    case CardTransition::zoom:
        return {1 - a, 0, 1 + 0.15 * a};
    case CardTransition::cut:
        break;
    }
    return {reveal < 1 ? 1.0 : 0.0, 0, 1};
}

} // namespace velmo
