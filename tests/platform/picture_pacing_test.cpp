#include "platform/wayland/picture_pacing.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmo::wayland {
namespace {

constexpr HostTime kMs = 1'000'000;

int admitted(PicturePacing& pacing, const std::vector<HostTime>& times) {
    int count = 0;
    for (auto t : times)
        count += pacing.admit(t) ? 1 : 0;
    return count;
}

std::vector<HostTime> every(HostTime from, HostTime step, int count, HostTime wobble = 0) {
    std::vector<HostTime> times;
    for (int i = 0; i < count; ++i)
        times.push_back(from + i * step + (i % 2 ? wobble : -wobble));
    return times;
}

TEST(PicturePacing, HandsOnAtMostTheFrameRateAndLosesNoneBelowIt) {
    struct Case {
        const char* name;
        std::vector<HostTime> times;
        int min, max;
    };
    const std::vector<Case> cases = {
        // 62.5 a second for 10 s: 60 a second go on.
        {"a little faster", every(0, 16 * kMs, 625), 600, 602},
        {"twice as fast", every(0, kNanosPerSecond / 120, 1200), 600, 602},
        // At the rate, half of them 5 ms early and half 5 ms late: none lost.
        {"wobbling", every(kMs * 10, kNanosPerSecond / 60, 600, 5 * kMs), 600, 600},
        {"slower", every(0, 40 * kMs, 250), 250, 250},
    };
    for (const auto& c : cases) {
        PicturePacing pacing(60);
        int n = admitted(pacing, c.times);
        EXPECT_GE(n, c.min) << c.name;
        EXPECT_LE(n, c.max) << c.name;
    }
}

TEST(PicturePacing, APauseEarnsNoBurstAndOlderPicturesNoCredit) {
    PicturePacing pacing(60);
    EXPECT_TRUE(pacing.admit(0));
    // A second without pictures, then four at once: two go.
    EXPECT_EQ(admitted(pacing, {1000 * kMs, 1001 * kMs, 1002 * kMs, 1003 * kMs}), 2);
    // Pictures older than the last earn nothing.
    EXPECT_EQ(admitted(pacing, {900 * kMs, 800 * kMs, 1003 * kMs}), 0);
    EXPECT_TRUE(pacing.admit(1003 * kMs + kNanosPerSecond / 60));
}

} // namespace
} // namespace velmo::wayland
