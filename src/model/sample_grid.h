#pragma once

#include <cstddef>

namespace velmo {

// The sampled motion curves (zoom path, focus track, cursor path) are lists indexed by source
// time at a fixed rate. Their lengths come from stored times, so they are bounded here.
struct SampleGrid {
    // A hand-edited document can hold any time; no take is longer than this, so no list is
    // sampled past it.
    static constexpr double kMaxSeconds = 12.0 * 3600.0;

    // Entries covering `seconds` at `rate` a second, cut toward zero, plus two. A negative or
    // non-finite span counts as 0, one past kMaxSeconds as kMaxSeconds.
    static std::size_t count(double seconds, double rate);

    // Neighbouring entries i and j and the weight f of j for time t, the time limited to the list.
    struct Slot {
        std::size_t i = 0;
        std::size_t j = 0;
        double f = 0;
    };
    // n must be at least 1. A time that is not a number reads the first entry.
    static Slot slot(double t, double rate, std::size_t n);

    // The entry nearest to time t (halves away from zero), limited to 0...n - 1; n at least 1.
    static std::size_t nearest(double t, double rate, std::size_t n);

    // (1 - f) * a + f * b, the reading every curve uses between two entries.
    static double mix(double a, double b, double f) { return (1 - f) * a + f * b; }
};

} // namespace velmo
