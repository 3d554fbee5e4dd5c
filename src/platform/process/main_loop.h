#pragma once

// The main thread's event loop as the engine sees it: tasks posted from any thread and timers
// that fire on the main thread. The window application backs it with Qt's loop; tests use
// EventLoop (platform/fake/event_loop.h) on a fake or a real clock.

#include <functional>
#include <memory>

namespace velmo {

// A scheduled timer; destroying or cancelling it stops it. Main thread only.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
};

class MainLoop {
public:
    virtual ~MainLoop() = default;

    // Runs task on the main thread soon, in posting order. Thread-safe.
    virtual void post(std::function<void()> task) = 0;

    // Fires every interval seconds (tolerance: how late a firing may be, for coalescing).
    // Main thread only.
    virtual std::unique_ptr<Timer> repeating(double interval, double tolerance,
                                             std::function<void()> fire) = 0;

    // Fires once after delay seconds. Main thread only.
    virtual std::unique_ptr<Timer> once(double delay, std::function<void()> fire) = 0;

    // Held by work on another thread that will post its result; a loop on a fake clock does
    // not move its time on while such a promise is outstanding.
    virtual std::shared_ptr<void> expectPost() { return nullptr; }

    // Posts like post(), through a handle a worker may keep and call after the loop is gone (its
    // task is then dropped). Take it on the main thread while the loop lives.
    using Poster = std::function<void(std::function<void()>)>;
    virtual Poster poster() {
        return [this](std::function<void()> task) { post(std::move(task)); };
    }
};

} // namespace velmo
