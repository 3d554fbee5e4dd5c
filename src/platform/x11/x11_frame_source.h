#pragma once

// A capture thread that reads one region of the screen (or one window) at a frame rate. It asks
// XDamage what changed since the last picture: when nothing did, no picture is taken; otherwise
// the whole region is copied through shared memory (or, composited, put together from the
// windows) and handed on with the changed rectangles; a tick without change is handed on as a
// frame without a picture. Frames reach the handler from a thread of their own (FrameRelay), so
// the next look at the screen never waits for the last picture's receiver. A change the server
// reports is read as it comes, up to half an interval before its tick (CaptureTicks).

#include "model/geometry.h"
#include "platform/media/image_buffer.h"
#include "platform/process/clock.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_frame_relay.h"
#include "platform/x11/x11_window_owner.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace velmo::x11 {

class Connection;

class FrameSource {
public:
    struct Region {
        std::string display;            // X display name; empty: $DISPLAY
        xcb_window_t window = XCB_NONE; // one window (through Composite), or none for the root
        Rect rect;                      // root pixels; ignored for a window (its whole area)
        int outWidth = 0;               // size of the delivered pictures
        int outHeight = 0;
        int frameRate = 60;
        // Put the picture together from the windows, leaving out those of `leftOut`; the whole
        // root as the server shows it when the server cannot (no Composite or Damage).
        bool composited = false;
        LeftOutOwners leftOut;
        // The monitor a display or area capture shows: the capture ends with an error when it
        // changes size or place.
        std::optional<Monitor> monitor;
        // Tests: runs on the capture thread once a window's size is read, before its changes.
        std::function<void()> placeRead;
    };
    using FrameHandler = std::function<void(GrabbedFrame&&)>;
    using ErrorHandler = std::function<void(const std::string& message)>;

    FrameSource(Region region, FrameHandler onFrame, ErrorHandler onError);
    ~FrameSource(); // stops
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Opens the connection and starts the thread. Throws VelmoError when the display cannot be
    // reached, the window is gone, or the screen's format cannot be read.
    void start();
    // Returns when no handler runs and none will follow. Safe to call twice.
    void stop();

    // What the capture thread did so far, for the line it logs when it stops.
    struct Counts {
        std::uint64_t ticks = 0;         // looks at the screen
        std::uint64_t late = 0;          // ticks taken a frame interval or more after their time
        std::uint64_t pictures = 0;      // ticks that read a picture (something changed)
        std::uint64_t unchanged = 0;     // ticks that found nothing changed
        std::uint64_t relayDropped = 0;  // pictures let go while too many waited to be handed on
        std::int64_t pictureNanos = 0;   // spent in the ticks that read a picture, but the first
        std::int64_t longestPicture = 0; // nanoseconds of the slowest of them
    };
    Counts counts() const;

    bool usesSharedMemory() const { return sharedMemory_; }
    // Whether the pictures leave windows out (composited was asked for and the server can).
    bool composited() const { return composited_; }

private:
    void run();
    // Until `until`, or sooner when the server reports something and `screen` is set; false when
    // stopped.
    bool wait(std::chrono::steady_clock::time_point until, bool screen);
    bool captureOnce(bool first);
    void handOn(GrabbedFrame&& frame);

    Region region_;
    FrameHandler onFrame_;
    ErrorHandler onError_;
    FrameRelay relay_;
    struct State;
    std::unique_ptr<State> state_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int wakeFd_ = -1; // an eventfd that stop() writes to
    // Written by the capture thread, read from any.
    std::atomic<std::uint64_t> ticks_{0}, late_{0}, pictures_{0}, unchanged_{0};
    std::atomic<std::int64_t> pictureNanos_{0}, longestPicture_{0};
    bool sharedMemory_ = false;
    bool composited_ = false;
};

} // namespace velmo::x11
