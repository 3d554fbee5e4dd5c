#include "platform/process/clock.h"

#include <time.h>

namespace velmo {
namespace {

class MonotonicClock final : public Clock {
public:
    HostTime now() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<HostTime>(ts.tv_sec) * kNanosPerSecond + ts.tv_nsec;
    }
};

} // namespace

Clock& Clock::monotonic() {
    // Never destroyed: devices closing on detached threads may still read it while the process
    // exits.
    static MonotonicClock* clock = new MonotonicClock;
    return *clock;
}

} // namespace velmo
