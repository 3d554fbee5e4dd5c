#pragma once

// A connection to the sound server (PulseAudio, or PipeWire's PulseAudio service) on a threaded
// main loop of its own. libpulse calls back on that loop's thread; every other thread takes the
// loop's lock (Lock) before touching a context or a stream.

#include "platform/process/clock.h"

#include <functional>
#include <pulse/context.h>
#include <pulse/thread-mainloop.h>
#include <string>

namespace velmo::pulse {

// A time of day, as the server stamps its timing figures, on the host clock.
HostTime hostTimeOf(const struct timeval& time);

class Context {
public:
    // Connects within a few seconds or throws VelmoError.
    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    pa_context* get() const { return context_; }
    pa_threaded_mainloop* loop() const { return loop_; }
    bool ready() const; // still connected

    // Holds the loop's lock for a scope (never from the loop's own thread).
    class Lock {
    public:
        explicit Lock(const Context& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Runs an operation started by `begin` (under the lock) and waits until its callback has
    // called done(); false when the server went away or it took longer than a few seconds.
    bool run(const std::function<pa_operation*(std::function<void()> done)>& begin);

    static const char* const kNotRunning;

private:
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

} // namespace velmo::pulse
