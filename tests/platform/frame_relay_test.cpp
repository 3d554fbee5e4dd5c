// The relay between a capture thread and the picture's receiver: frames arrive in order and
// whole; a receiver that falls behind loses the oldest waiting pictures, never their changes.

#include "platform/x11/x11_frame_relay.h"

#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace velmo::x11 {
namespace {

GrabbedFrame picture(std::int64_t time, double x, int width = 2, int height = 2) {
    GrabbedFrame f;
    f.time = time;
    f.image = ImageBuffer::make(width, height, [](std::uint8_t*, int) {});
    f.changed = {{{x, 0}, {1, 1}}};
    return f;
}

GrabbedFrame idle(std::int64_t time) {
    GrabbedFrame f;
    f.time = time;
    return f;
}

// Records what it is handed; holds the relay's thread in the first call until released.
class Receiver {
public:
    void take(GrabbedFrame&& f) {
        std::unique_lock lock(mutex_);
        frames_.push_back(std::move(f));
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void waitForFirst() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !frames_.empty(); });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::vector<GrabbedFrame> frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<GrabbedFrame> frames_;
};

std::vector<std::int64_t> times(const std::vector<GrabbedFrame>& frames) {
    std::vector<std::int64_t> out;
    for (const auto& f : frames)
        out.push_back(f.time);
    return out;
}

TEST(FrameRelay, ASlowReceiverLosesTheOldestWaitingPicturesButNotTheirChanges) {
    Receiver receiver;
    // Room for three pictures of 2 × 2.
    const ImageBuffer one = picture(0, 0).image;
    FrameRelay relay([&](GrabbedFrame&& f) { receiver.take(std::move(f)); },
                     3 * std::size_t(one.stride() * one.height()));
    relay.start();
    relay.hand(picture(1, 1));
    receiver.waitForFirst();
    // Ticks without change in a row wait as their newest.
    relay.hand(idle(2));
    relay.hand(idle(3));
    for (std::int64_t t = 4; t <= 8; ++t)
        relay.hand(picture(t, double(t)));
    relay.hand(idle(9));
    receiver.open();
    relay.finish();

    auto frames = receiver.frames();
    EXPECT_EQ(times(frames), (std::vector<std::int64_t>{1, 3, 6, 7, 8, 9}));
    EXPECT_EQ(relay.dropped(), 2u);
    // The picture after those let go carries their changes too.
    ASSERT_EQ(frames.size(), 6u);
    std::vector<double> xs;
    for (const auto& r : frames[2].changed)
        xs.push_back(r.origin.x);
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<double>{4, 5, 6}));
}

TEST(FrameRelay, ByBytesOnePictureAlwaysWaits) {
    Receiver receiver;
    FrameRelay relay([&](GrabbedFrame&& f) { receiver.take(std::move(f)); }, 1);
    relay.start();
    relay.hand(picture(1, 1));
    receiver.waitForFirst();
    relay.hand(picture(2, 2));
    relay.hand(picture(3, 3));
    receiver.open();
    relay.finish();
    EXPECT_EQ(times(receiver.frames()), (std::vector<std::int64_t>{1, 3}));
}

// What waits is bounded by its bytes, whatever the count: few screen-sized pictures, many small.
TEST(FrameRelay, ByDefaultWhatWaitsIsBoundedByItsBytes) {
    struct Case {
        int width, height;
        std::int64_t waiting; // pictures that keep waiting of the six handed
    };
    for (const Case& c : {Case{1920, 1080, 4}, Case{3840, 2160, 1}, Case{640, 480, 6}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Receiver receiver;
        FrameRelay relay([&](GrabbedFrame&& f) { receiver.take(std::move(f)); });
        relay.start();
        relay.hand(picture(0, 0, c.width, c.height));
        receiver.waitForFirst();
        for (std::int64_t t = 1; t <= 6; ++t)
            relay.hand(picture(t, 0, c.width, c.height));
        receiver.open();
        relay.finish();
        std::vector<std::int64_t> expected{0};
        for (std::int64_t t = 7 - c.waiting; t <= 6; ++t)
            expected.push_back(t);
        EXPECT_EQ(times(receiver.frames()), expected);
    }
}

TEST(FrameRelay, FinishingHandsOnEverythingThatWaits) {
    Receiver receiver;
    receiver.open();
    FrameRelay relay([&](GrabbedFrame&& f) { receiver.take(std::move(f)); });
    relay.start();
    for (std::int64_t t = 1; t <= 3; ++t)
        relay.hand(picture(t, 0));
    relay.finish();
    relay.finish(); // twice is harmless
    EXPECT_EQ(times(receiver.frames()), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(relay.dropped(), 0u);
}

} // namespace
} // namespace velmo::x11
