#pragma once

// Hands a capture thread's frames on from a thread of its own, in order, so that a receiver busy
// for a moment (converting a picture, waiting for its encoder) does not hold up the next look at
// the screen: a late look merges every change made meanwhile into one picture. Pictures of a few
// megabytes wait at most; when more come, the oldest waiting one is let go and its changed
// rectangles go with the next, which shows the screen later. Frames without a picture that follow
// each other wait as the newest of them.
//
// Threads: hand() from the capture thread; the handler runs on the relay's thread; start() and
// finish() from the owner. `mutex_` guards the waiting frames and `finishing_`.

#include "model/geometry.h"
#include "platform/capture/screen_stream.h"
#include "platform/media/image_buffer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::x11 {

struct GrabbedFrame {
    std::int64_t time = 0;           // CLOCK_MONOTONIC nanoseconds when the copy was taken
    ImageBuffer image;               // null when nothing changed
    std::vector<Rect> changed;       // in pixels of `image`, y down
    std::optional<ShownPlace> shown; // a window's, at this tick
};

class FrameRelay {
public:
    using Handler = std::function<void(GrabbedFrame&&)>;

    // What may wait by default: four screen pictures at 1080p (with three, a busy machine let
    // more of them go), one at 4K; many small ones of an area, which a receiver takes quickly.
    static constexpr std::size_t kMostBytes = 34'000'000;

    // Pictures of at most `mostBytes` wait (one always may, however large).
    explicit FrameRelay(Handler handler, std::size_t mostBytes = kMostBytes);
    ~FrameRelay(); // finish()
    FrameRelay(const FrameRelay&) = delete;
    FrameRelay& operator=(const FrameRelay&) = delete;

    void start();
    void hand(GrabbedFrame&& frame);
    // Hands on what waits, then returns once no handler runs and none will follow.
    void finish();

    // Pictures let go because too many waited.
    std::size_t dropped() const;

private:
    void run();
    void bound(); // under mutex_

    Handler handler_;
    std::size_t mostBytes_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<GrabbedFrame> waiting_; // guarded
    bool finishing_ = false;           // guarded
    std::size_t dropped_ = 0;          // guarded
};

} // namespace velmo::x11
