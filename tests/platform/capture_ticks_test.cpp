#include "platform/capture/capture_ticks.h"

#include <gtest/gtest.h>
#include <random>
#include <set>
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

// How many pictures of a video at the tick rate the ticks read, of how many it showed over 10 s:
// picture k shows from (k × interval + phase ± up to `jitter`), and a tick reads what shows 1 ms
// after it is taken. A tick waits until it opens, then until it is due or a picture shows.
struct Caught {
    long read = 0, shown = 0;
    std::chrono::nanoseconds closest = 1s; // the least time between two ticks
};
Caught watchVideo(std::chrono::nanoseconds phase, std::chrono::nanoseconds jitter, bool early) {
    std::minstd_rand random(7);
    std::uniform_int_distribution<long> spread(-jitter.count(), jitter.count());
    std::vector<Time> shows;
    Time start{};
    for (long k = 1; k < 600; ++k)
        shows.push_back(start + k * kInterval + phase + std::chrono::nanoseconds(spread(random)));
    std::sort(shows.begin(), shows.end());
    CaptureTicks ticks(kInterval, start);
    Time due = start, last = start - 1s;
    std::set<std::size_t> read;
    Caught caught;
    while (due < shows.back()) {
        Time taken = due;
        if (early) {
            Time opens = ticks.opens();
            auto shown = std::upper_bound(shows.begin(), shows.end(), last + 1ms);
            if (shown != shows.end() && *shown < due) taken = std::max(opens, *shown);
        }
        auto showing = std::upper_bound(shows.begin(), shows.end(), taken + 1ms);
        if (showing != shows.begin()) read.insert(std::size_t(showing - shows.begin()) - 1);
        caught.closest = std::min(caught.closest, taken - last);
        last = taken;
        due = ticks.next(taken);
    }
    caught.read = long(read.size());
    caught.shown = long(shows.size());
    return caught;
}

TEST(CaptureTicks, AVideoAtTheTickRateIsReadPictureByPictureWhateverItsPhase) {
    using ns = std::chrono::nanoseconds;
    for (ns phase :
         {ns(0), ns(1ms), kInterval / 4, kInterval / 2, kInterval * 3 / 4, kInterval - 1ms})
        for (ns jitter : {ns(0), ns(2ms), ns(5ms)}) {
            SCOPED_TRACE(testing::Message() << "phase " << phase.count() / 1000 << " µs, jitter "
                                            << jitter.count() / 1000 << " µs");
            auto caught = watchVideo(phase, jitter, true);
            EXPECT_GE(caught.read, caught.shown - 1);
            EXPECT_GE(caught.closest, kInterval * 3 / 5);
        }
    // Ticks kept to the grid lose pictures whose phase jitters about theirs.
    auto grid = watchVideo(0ns, 2ms, false);
    EXPECT_LT(grid.read, grid.shown * 9 / 10);
}

TEST(CaptureTicks, AScreenThatNeverStopsChangingIsReadAtTheTickRate) {
    Time start{};
    CaptureTicks ticks(kInterval, start);
    Time due = start;
    long taken = 0;
    // A change is reported at every moment: each tick is taken as soon as it opens.
    while (due - start < 10s) {
        Time now = taken == 0 ? due : ticks.opens();
        ++taken;
        due = ticks.next(now);
    }
    EXPECT_NEAR(taken, 10s / kInterval, 2);
}

} // namespace
} // namespace velmo
