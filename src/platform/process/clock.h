#pragma once

// The host clock: CLOCK_MONOTONIC in nanoseconds. Capture samples carry times on this clock, so
// the recorder compares and subtracts them with the clock's own readings directly.

#include <cstdint>

namespace velmo {

using HostTime = std::int64_t; // nanoseconds

inline constexpr HostTime kNanosPerSecond = 1'000'000'000;

inline double toSeconds(HostTime t) {
    return static_cast<double>(t) / kNanosPerSecond;
}
inline HostTime fromSeconds(double s) {
    return static_cast<HostTime>(s * kNanosPerSecond);
}

// Thread-safe: now() may be called from any thread.
class Clock {
public:
    virtual ~Clock() = default;
    virtual HostTime now() const = 0;

    // The process's CLOCK_MONOTONIC clock.
    static Clock& monotonic();
};

} // namespace velmo
