#include "platform/capture/capture_ticks.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using Time = CaptureTicks::Time;

constexpr std::chrono::nanoseconds kInterval = 1'000'000'000ns / 60;

// Tick times over `horizon` of a capture thread whose pictures take 2 ms, held up once for
// `stall` from `stallAt` on.
std::vector<std::chrono::nanoseconds> run(std::chrono::nanoseconds stallAt,
                                          std::chrono::nanoseconds stall,
                                          std::chrono::nanoseconds horizon) {
    Time start{};
    CaptureTicks ticks(kInterval, start);
    std::vector<std::chrono::nanoseconds> taken;
    Time now = start;
    bool stalled = false;
    while (now - start < horizon) {
        taken.push_back(now - start);
        Time done = now + 2ms;
        if (!stalled && now - start >= stallAt) {
            done += stall;
            stalled = true;
        }
        now = std::max(done, ticks.next(now));
    }
    return taken;
}

TEST(CaptureTicks, LateTicksAreTakenAtOnceAndCaughtUpWithoutSkipping) {
    struct Case {
        const char* what;
        std::chrono::nanoseconds stall;
        long lost; // grid ticks never taken
    };
    const Case cases[] = {
        {"on time", 0ns, 0},
        {"held up for less than a tick", 10ms, 0},
        {"held up for five ticks", 5 * kInterval, 0},
        {"held up for half a second", 500ms, 0},
        // A suspended machine: only the last second is caught up.
        {"held up for five seconds", 5s, 4 * 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto horizon = 10s + c.stall;
        auto taken = run(1s, c.stall, horizon);
        long grid = long(horizon / kInterval) + 1;
        EXPECT_NEAR(long(taken.size()), grid - c.lost, 2);
        for (std::size_t i = 1; i < taken.size(); ++i)
            ASSERT_GE(taken[i] - taken[i - 1], kInterval * 3 / 5) << "tick " << i;
        // Back on the grid once caught up.
        auto last = taken.back();
        EXPECT_EQ(last.count() % kInterval.count(), 0) << last.count();
    }
}

} // namespace
} // namespace velmo
