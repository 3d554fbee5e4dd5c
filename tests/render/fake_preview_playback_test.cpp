/*
 * Runs the fake preview player against a fake clock and an event loop, covering rate, seeking,
 * observers, teardown and failure. Each test loads an item from itemOf, asks for a seek or a rate,
 * then runs the loop for a stretch of time before it checks what the callbacks recorded.
 */
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_clock.h"
#include "render/preview/fake_preview_playback.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// One empty stretch on a video track gives the item its length, so no media file is needed.
PreviewItem itemOf(double seconds) {
    auto composition = std::make_shared<Composition>();
    const auto id = composition->addTrack(Composition::Kind::video);
    composition->track(id)->insertEmpty(
        {RationalTime::zero(), RationalTime::fromSeconds(seconds, Composition::kTimescale)});
    PreviewItem item;
    item.asset = composition;
    return item;
}

// Declaration order matters: the loop is built on the clock and the player on both, and
// destruction runs in reverse.
struct FakePlayback : ::testing::Test {
    FakeClock clock;
    EventLoop loop{clock};
    FakePreviewPlayback player{loop, clock};
};

TEST_F(FakePlayback, TimeRunsAtTheRateAndStopsAtTheEnd) {
    player.replaceItem(itemOf(10));
    std::vector<double> ticks;
    int ends = 0;
    auto token = player.addPeriodicTimeObserver(0.5, [&](double t) { ticks.push_back(t); });
    player.setEndHandler([&] { ++ends; });
    player.seek(8);
    loop.runFor(0.01);
    player.setRate(2);
    loop.runFor(0.5);
    // Half a second at rate 2 adds 1 to the seek position of 8.
    EXPECT_NEAR(player.currentTime(), 9, 1e-9);
    ASSERT_TRUE(loop.runUntil([&] { return ends == 1; }, 5));
    EXPECT_EQ(player.rate(), 0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 10);
    // The end itself must be reported as a tick.
    EXPECT_DOUBLE_EQ(ticks.back(), 10);
    const auto count = ticks.size();
    loop.runFor(5); // paused: no more ticks
    EXPECT_EQ(ticks.size(), count);
}

TEST_F(FakePlayback, LaterSeekSupersedesAnEarlierOne) {
    player.replaceItem(itemOf(10));
    player.setSeekDelay(0.1);
    std::vector<std::pair<int, bool>> done;
    std::vector<double> shown;
    player.setFrameSink([&](const PreviewFrame& f) { shown.push_back(f.time); });
    player.seek(1, [&](bool ok) { done.push_back({1, ok}); });
    player.seek(-4, [&](bool ok) { done.push_back({2, ok}); });
    player.seek(30, [&](bool ok) { done.push_back({3, ok}); });
    loop.runFor(1);
    EXPECT_EQ(done, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, true}}));
    EXPECT_EQ(shown, std::vector<double>{10});
    // Targets are logged after clamping to the item: -4 becomes 0 and 30 becomes 10.
    EXPECT_EQ(player.log().seeks, (std::vector<double>{1, 0, 10}));
}

TEST_F(FakePlayback, ReleasedObserverAndDestroyedPlayerCallNothing) {
    player.replaceItem(itemOf(10));
    int ticks = 0;
    auto token = player.addPeriodicTimeObserver(0.1, [&](double) { ++ticks; });
    player.setRate(1);
    loop.runFor(0.35);
    EXPECT_GE(ticks, 3);
    // The token owns the observation, so dropping it must stop the ticks while playback goes on.
    token.reset();
    const int seen = ticks;
    loop.runFor(1);
    EXPECT_EQ(ticks, seen);

    auto other = std::make_unique<FakePreviewPlayback>(loop, clock);
    other->replaceItem(itemOf(1));
    bool called = false;
    other->seek(0.5, [&](bool) { called = true; });
    // Destroyed with a seek pending: its handler must not run, not even with false.
    other.reset();
    loop.runFor(1);
    EXPECT_FALSE(called);
}

TEST_F(FakePlayback, FailedItemReportsItsError) {
    // Must come before replaceItem, as it applies to the next item loaded.
    player.failNextItem("This recording can't be played.");
    player.replaceItem(itemOf(3));
    EXPECT_EQ(player.status(), PreviewPlayback::Status::failed);
    EXPECT_EQ(player.error(), "This recording can't be played.");
    player.setRate(1);
    loop.runFor(1);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0);
}

} // namespace
} // namespace velmo
