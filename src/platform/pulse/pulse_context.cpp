/*
 * Connects to the sound server and turns its callback-driven operations into blocking calls with a
 * five-second limit. The constructor starts the loop's thread and returns only with a ready
 * context; run() then starts one operation under the loop's lock and waits for its callback to set
 * a shared flag. Waiting drops the lock between checks, since the loop thread needs it to dispatch
 * that very callback.
 */
#include "platform/pulse/pulse_context.h"

#include "model/velmo_error.h"

#include <chrono>
#include <memory>
#include <pulse/operation.h>
#include <sys/time.h>
#include <thread>
#include <time.h>

namespace velmo::pulse {

// Subtracts the gap between the wall and monotonic clocks. With monotonic readings of 1,000 and
// 3,000 ns around a wall reading of 1,000,002,000, the midpoint 2,000 makes the offset
// 1,000,000,000, so a time of 1 s and 5 µs becomes 5,000.
HostTime hostTimeOf(const struct timeval& time) {
    auto ns = [](const timespec& t) { return HostTime(t.tv_sec) * kNanosPerSecond + t.tv_nsec; };
    HostTime offset = 0;
    for (int i = 0; i < 5; ++i) { // a reading held up between the two clocks is taken again
        timespec before{}, day{}, after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        clock_gettime(CLOCK_REALTIME, &day);
        clock_gettime(CLOCK_MONOTONIC, &after);
        offset = ns(day) - (ns(before) + ns(after)) / 2;
        if (ns(after) - ns(before) < 20'000) break;
    }
    return HostTime(time.tv_sec) * kNanosPerSecond + HostTime(time.tv_usec) * 1000 - offset;
}

const char* const Context::kNotRunning =
    textKey("The sound server isn't running. Start PulseAudio or PipeWire, or turn the mic and "
            "system sound off.");

namespace {

constexpr auto kTimeout = std::chrono::seconds(5);

void signalLoop(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

// Waits on the loop's condition (the caller holds the lock) until `ready` or the timeout.
template <class F> bool waitFor(pa_threaded_mainloop* loop, F ready) {
    auto until = std::chrono::steady_clock::now() + kTimeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        // Woken by callbacks; a timed check keeps a silent server from hanging us.
        pa_threaded_mainloop_unlock(loop);
        // The lock is recursive, so the caller must hold it just once: a second hold would keep
        // the loop thread out through the sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pa_threaded_mainloop_lock(loop);
    }
    return true;
}

} // namespace

Context::Context() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) throw VelmoError(kNotRunning);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Brisora Recorder");
    if (!context_) {
        pa_threaded_mainloop_free(loop_);
        throw VelmoError(kNotRunning);
    }
    pa_context_set_state_callback(context_, signalLoop, loop_);
    bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
              pa_threaded_mainloop_start(loop_) >= 0;
    if (ok) {
        pa_threaded_mainloop_lock(loop_);
        ok = waitFor(loop_,
                     [this] {
                         auto s = pa_context_get_state(context_);
                         return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                     }) &&
             pa_context_get_state(context_) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(loop_);
    }
    if (!ok) {
        // No destructor runs after a throwing constructor, so everything is released here.
        pa_threaded_mainloop_stop(loop_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
        throw VelmoError(kNotRunning);
    }
}

Context::~Context() {
    pa_threaded_mainloop_lock(loop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_threaded_mainloop_unlock(loop_);
    // Stopping joins the loop thread, which needs the lock to finish, so the lock is released
    // first.
    pa_threaded_mainloop_stop(loop_);
    pa_context_unref(context_);
    pa_threaded_mainloop_free(loop_);
}

bool Context::ready() const {
    Lock lock(*this);
    return pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool Context::run(const std::function<pa_operation*(std::function<void()> done)>& begin) {
    auto finished = std::make_shared<bool>(false);
    Lock lock(*this);
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return false;
    pa_operation* op = begin([finished] { *finished = true; });
    if (!op) return false;
    bool ok = waitFor(loop_, [&] {
        return *finished || pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
               pa_context_get_state(context_) != PA_CONTEXT_READY;
    });
    // Still under the lock, so no callback can slip in first; once cancelled, the operation no
    // longer touches data on the caller's stack, such as the Collect in Devices::sources().
    if (!*finished) pa_operation_cancel(op);
    pa_operation_unref(op);
    // The wait also ends when the operation or the connection does, so `ok` alone doesn't prove
    // that the callback ran.
    return ok && *finished;
}

} // namespace velmo::pulse
