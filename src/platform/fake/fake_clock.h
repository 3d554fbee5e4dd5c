#pragma once

#include "platform/process/clock.h"

#include <atomic>

namespace velmo {

// A clock that moves only when told to. Thread-safe.
class FakeClock final : public Clock {
public:
    explicit FakeClock(HostTime start = 1000 * kNanosPerSecond) : now_(start) {}
    HostTime now() const override { return now_.load(); }
    void set(HostTime t) { now_.store(t); }
    void advance(double seconds) { now_.fetch_add(fromSeconds(seconds)); }

private:
    std::atomic<HostTime> now_;
};

} // namespace velmo
