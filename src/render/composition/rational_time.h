#pragma once

#include <cmath>
#include <compare>
#include <cstdint>

namespace velmo {

// A time as value / timescale seconds. The composition engine keeps every time rational so that
// joins between pieces never drift; seconds are converted at the timescale the caller names,
// rounded to the nearest multiple of its unit (halves away from zero).
struct RationalTime {
    std::int64_t value = 0;
    std::int32_t timescale = 600;

    static RationalTime fromSeconds(double seconds, std::int32_t timescale) {
        // Times beyond a few centuries cannot come from a take; clamping keeps the products below
        // the 64-bit range in every comparison.
        constexpr double kLimit = 1e10;
        if (!std::isfinite(seconds)) seconds = 0;
        if (seconds > kLimit) seconds = kLimit;
        if (seconds < -kLimit) seconds = -kLimit;
        return {std::int64_t(std::llround(seconds * double(timescale))), timescale};
    }
    static RationalTime zero() { return {0, 1}; }

    double seconds() const { return timescale > 0 ? double(value) / double(timescale) : 0.0; }

    // The same time at another timescale, rounded to the nearest unit of it.
    RationalTime convert(std::int32_t scale) const {
        if (scale == timescale) return *this;
        const long double exact = (long double)value * scale / timescale;
        return {std::int64_t(std::llroundl(exact)), scale};
    }

    friend bool operator==(RationalTime a, RationalTime b) {
        return (long double)a.value * b.timescale == (long double)b.value * a.timescale;
    }
    friend std::partial_ordering operator<=>(RationalTime a, RationalTime b) {
        return (long double)a.value * b.timescale <=> (long double)b.value * a.timescale;
    }
};

// A stretch of time: a start and a duration.
struct TimeSpan {
    RationalTime start;
    RationalTime duration;

    double startSeconds() const { return start.seconds(); }
    double durationSeconds() const { return duration.seconds(); }
    bool operator==(const TimeSpan&) const = default;
};

} // namespace velmo
