#pragma once

// One window application per user on each X display. The first `velmo` takes the instance lock and
// listens for the others; a later one hands its request over ("activate", or the link of
// --open-url) and ends. A relaunched instance (--relaunched) first waits for the one it replaces to
// let go, and so does one started while the running one quits: that one takes no more messages.
//
// A message is answered only once the main thread has taken it, so a holder whose main thread is
// stuck never tells a sender "ok": the sender says so and ends with status 1. A main thread busy
// for a while (a take opening after a stop) takes a message once it is free, as long as its
// sender still waits; a message whose sender stopped waiting is dropped and logged, never run
// late (a late "record start" would start a recording nobody asked for any more). The instance's
// own --open-url link is part of its start and is always delivered.
//
// Threads: made and used on the main thread; messages arrive on the link's own thread and are
// queued to the main thread.

#include "platform/desktop/instance_link.h"
#include "platform/process/clock.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui {

// What the window application was asked to do on its command line.
struct LaunchRequest {
    std::optional<std::string> link;  // --open-url <link>
    bool relaunched = false;          // --relaunched
    std::optional<std::string> usage; // what was wrong with the arguments

    static LaunchRequest parse(int argc, char** argv);
    // The message handed to a running instance.
    std::string message() const;
};

struct InstanceTiming {
    std::chrono::milliseconds relaunchWait{10000}; // for the replaced instance to end
    // For a starting instance to listen, or a quitting one to let go.
    std::chrono::milliseconds answerWait{10000};
};

class SingleInstance {
public:
    using Timing = InstanceTiming;

    // This process becomes the one instance (the result), or hands `request` to the running
    // one and gets none with the exit status in `status`: 0 when it was taken, 1 with a message
    // on stderr when the running instance didn't answer. Throws VelmoError saying why when the
    // folder can't be used (another user's, no folder, no socket): no instance can run there.
    static std::unique_ptr<SingleInstance>
    claim(const LaunchRequest& request, int& status,
          const std::filesystem::path& folder = InstanceLink::defaultFolder(), Timing timing = {},
          const Clock& clock = Clock::monotonic());

    ~SingleInstance();

    // What the main thread makes of a message: why it won't act on it, or nothing, and whether
    // its outcome comes later (told through the Outcome, which the sender waits for). The
    // sender hears that reason.
    using Receiver =
        std::function<InstanceLink::Verdict(const std::string&, const InstanceLink::Outcome&)>;

    // Messages received so far, and every later one, go to `receiver` on the thread of
    // `context`, each in its own queued call; none once `context` is gone.
    void deliverTo(QObject* context, Receiver receiver);
    // No message is delivered after this: the instance is quitting. Later senders get no answer
    // and keep trying to take its place.
    void stopDelivering();

private:
    struct Delivery;
    SingleInstance(Timing timing, const Clock& clock) : timing_(timing), clock_(clock) {}
    InstanceLink::Verdict received(const std::string& message, const InstanceLink::Outcome& outcome,
                                   const InstanceLink::Waits& waits);
    void post(const std::shared_ptr<Delivery>& delivery);
    // On the main thread: hands the message on, or drops it when its sender stopped waiting.
    static void take(Delivery& delivery, const Receiver& receiver, const Clock& clock);

    const Timing timing_;
    const Clock& clock_;
    std::atomic<bool> ending_ = false; // no sender is kept waiting for the main thread any more
    std::mutex mutex_;                 // guards the four below
    bool stopped_ = false;
    std::vector<std::shared_ptr<Delivery>> pending_;
    QObject* context_ = nullptr;
    Receiver receiver_;
    std::unique_ptr<InstanceLink::Server> server_; // last: stops before the rest goes
};

} // namespace velmo::ui
