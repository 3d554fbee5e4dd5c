#include "ui/shell/single_instance.h"

#include "model/velmo_error.h"
#include "platform/process/log.h"

#include <QMetaObject>
#include <condition_variable>
#include <cstdio>
#include <fmt/format.h>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace velmo::ui {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// How often a message waiting for the main thread looks whether its sender still waits.
constexpr auto kLook = 100ms;

// Tries `attempt` every 100 ms until it holds or `wait` has passed.
template <class F> bool retry(std::chrono::milliseconds wait, F attempt) {
    const auto deadline = SteadyClock::now() + wait;
    for (;;) {
        if (attempt()) return true;
        if (SteadyClock::now() >= deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
}

} // namespace

LaunchRequest LaunchRequest::parse(int argc, char** argv) {
    LaunchRequest request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--relaunched") {
            request.relaunched = true;
        } else if (arg == "--open-url") {
            if (i + 1 >= argc) {
                request.usage = untranslated(
                    "--open-url needs a link: `velmo --open-url velmo://record/start`.");
                return request;
            }
            request.link = argv[++i];
        }
    }
    return request;
}

std::string LaunchRequest::message() const {
    return link ? InstanceLink::openMessage(*link) : InstanceLink::activateMessage();
}

struct SingleInstance::Delivery {
    enum class State { waiting, taken, dropped };
    std::string message;
    InstanceLink::Outcome outcome; // for the sender; nobody hears this instance's own link's
    InstanceLink::Waits waits;     // whether the sender still waits; none for the own link
    HostTime at = 0;
    bool launch = false; // this instance's own --open-url link

    std::mutex mutex; // guards state, answered and verdict
    std::condition_variable changed;
    State state = State::waiting;
    bool answered = false; // the receiver has run
    InstanceLink::Verdict verdict;
};

std::unique_ptr<SingleInstance> SingleInstance::claim(const LaunchRequest& request, int& status,
                                                      const std::filesystem::path& folder,
                                                      Timing timing, const Clock& clock) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance(timing, clock));
    const auto launchLink = [&] {
        if (!request.link) return;
        auto own = std::make_shared<Delivery>();
        own->message = request.message();
        own->outcome = [](const std::optional<std::string>&) {};
        own->launch = true;
        instance->pending_.push_back(std::move(own));
    };
    auto* raw = instance.get();
    InstanceLink::Options options;
    // A local client sends its one line at once; one that dawdles is cut off long before the
    // next client's own wait for an answer runs out.
    options.timeout = 500ms;
    auto listen = [&] {
        instance->server_ = InstanceLink::listen(
            [raw](const std::string& message, const InstanceLink::Outcome& outcome,
                  const InstanceLink::Waits& waits) {
                return raw->received(message, outcome, waits);
            },
            folder, options);
        return instance->server_ != nullptr;
    };
    const std::string message = request.message();
    bool handed = false;
    // A folder that can't be used (another user's, or no folder) throws: an instance that can't
    // listen could neither be reached nor keep a second one from starting.
    if (listen() || (request.relaunched && retry(timing.relaunchWait, listen))) {
        launchLink();
        return instance;
    }
    // A link that can't travel (too long, control characters) is no link we act on.
    if (!InstanceLink::sendable(message)) {
        status = 0;
        return nullptr;
    }
    // The holder may be starting and not listen yet, or quitting: it takes nothing then, and
    // this one takes its place once it has let go.
    if (retry(timing.answerWait,
              [&] { return (handed = InstanceLink::send(message, folder)) || listen(); }) &&
        !handed) {
        launchLink();
        return instance;
    }
    if (handed) {
        status = 0;
        return nullptr;
    }
    std::fprintf(stderr, "Brisora Recorder is already running but didn't answer. Try again in a "
                         "moment.\n");
    status = 1;
    return nullptr;
}

SingleInstance::~SingleInstance() {
    ending_ = true;
    server_.reset();
}

InstanceLink::Verdict SingleInstance::received(const std::string& message,
                                               const InstanceLink::Outcome& outcome,
                                               const InstanceLink::Waits& waits) {
    using State = Delivery::State;
    auto delivery = std::make_shared<Delivery>();
    delivery->message = message;
    delivery->outcome = outcome;
    delivery->waits = waits;
    delivery->at = clock_.now();
    {
        std::lock_guard lock(mutex_);
        // Quitting: the sender hears no "ok" and starts in this one's place once it has gone.
        if (stopped_) throw std::runtime_error("quitting");
        if (context_)
            post(delivery);
        else
            pending_.push_back(delivery);
    }
    // The main thread may be busy for a while: the message waits for it as long as its sender
    // does (the next senders wait in the socket's backlog meanwhile).
    std::unique_lock lock(delivery->mutex);
    for (;;) {
        if (delivery->changed.wait_for(lock, kLook, [&] {
                return delivery->answered || delivery->state == State::dropped;
            }))
            break;
        if (!ending_ && waits()) continue;
        // Taken: it runs, and nobody hears its verdict.
        if (delivery->state == State::taken) return {};
        // Its sender gave up or the instance ends: the message is never run.
        delivery->state = State::dropped;
        break;
    }
    if (delivery->answered) return delivery->verdict;
    throw VelmoError("not taken in time");
}

void SingleInstance::post(const std::shared_ptr<Delivery>& delivery) {
    QMetaObject::invokeMethod(
        context_,
        [delivery, receiver = receiver_, clock = &clock_] { take(*delivery, receiver, *clock); },
        Qt::QueuedConnection);
}

void SingleInstance::take(Delivery& delivery, const Receiver& receiver, const Clock& clock) {
    using State = Delivery::State;
    {
        std::lock_guard lock(delivery.mutex);
        const double waited = toSeconds(clock.now() - delivery.at);
        if (delivery.state == State::waiting && delivery.waits && !delivery.waits())
            delivery.state = State::dropped;
        if (delivery.state == State::dropped) {
            syslog::error("instance", fmt::format("Dropped “{}”: its sender stopped waiting after "
                                                  "{:.1f} s while the app was busy.",
                                                  delivery.message, waited));
            delivery.changed.notify_all();
            return;
        }
        if (waited > 1)
            syslog::info("instance", fmt::format("Took “{}” after {:.1f} s while the app was busy.",
                                                 delivery.message, waited));
        delivery.state = State::taken;
    }
    delivery.changed.notify_all();
    auto verdict = receiver(delivery.message, delivery.outcome);
    {
        std::lock_guard lock(delivery.mutex);
        delivery.answered = true;
        delivery.verdict = std::move(verdict);
    }
    delivery.changed.notify_all();
}

void SingleInstance::deliverTo(QObject* context, Receiver receiver) {
    std::lock_guard lock(mutex_);
    context_ = context;
    receiver_ = std::move(receiver);
    for (const auto& delivery : pending_)
        post(delivery);
    pending_.clear();
}

void SingleInstance::stopDelivering() {
    ending_ = true;
    std::lock_guard lock(mutex_);
    stopped_ = true;
    context_ = nullptr;
    receiver_ = nullptr;
}

} // namespace velmo::ui
