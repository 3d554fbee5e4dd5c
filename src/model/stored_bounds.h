#pragma once

// Limits on stored values that only a damaged or hand-edited file goes past. A freeze or card of
// a billion seconds would make an export run for ever, a gain of 1e20 overflows the sound.

#include <algorithm>

namespace velmo {

inline constexpr double kMaxHoldSeconds = 3600; // one freeze, card or music fade
inline constexpr double kMaxGain = 16;          // a linear gain or volume (+24 dB)

inline double boundedHold(double seconds) {
    return std::min(seconds, kMaxHoldSeconds);
}

inline double boundedGain(double gain) {
    return std::clamp(gain, 0.0, kMaxGain);
}

} // namespace velmo
