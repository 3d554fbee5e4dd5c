#include "ui/shell/single_instance.h"

#include "model/velmo_error.h"
#include "platform/log.h"

#include <QMetaObject>
#include <cstdio>
#include <string_view>
#include <thread>

namespace velmo::ui {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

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
                request.usage = "--open-url needs a link: `velmo --open-url velmo://record/start`.";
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

std::unique_ptr<SingleInstance> SingleInstance::claim(const LaunchRequest& request, int& status,
                                                      const std::filesystem::path& folder,
                                                      Timing timing) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance);
    auto* raw = instance.get();
    InstanceLink::Options options;
    // A local client sends its one line at once; one that dawdles is cut off long before the
    // next client's own wait for an answer runs out.
    options.timeout = 500ms;
    auto listen = [&] {
        instance->server_ = InstanceLink::listen(
            [raw](const std::string& message) { raw->received(message); }, folder, options);
        return instance->server_ != nullptr;
    };
    try {
        if (listen() || (request.relaunched && retry(timing.relaunchWait, listen))) {
            if (request.link) instance->pending_.push_back(request.message());
            return instance;
        }
    } catch (const VelmoError& e) {
        // Without the link the application still runs; it just can't be reached.
        syslog::error("instance", e.what());
        if (request.link) instance->pending_.push_back(request.message());
        return instance;
    }

    const std::string message = request.message();
    // A link that can't travel (too long, control characters) is no link we act on.
    if (!InstanceLink::sendable(message)) {
        status = 0;
        return nullptr;
    }
    // The holder may be starting and not listen yet.
    if (retry(timing.answerWait, [&] { return InstanceLink::send(message, folder); })) {
        status = 0;
        return nullptr;
    }
    std::fprintf(stderr, "Brisora Recorder is already running but didn't answer. Try again in a "
                         "moment.\n");
    status = 1;
    return nullptr;
}

SingleInstance::~SingleInstance() {
    server_.reset();
}

void SingleInstance::received(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (!context_) {
        pending_.push_back(message);
        return;
    }
    QMetaObject::invokeMethod(
        context_, [receiver = receiver_, message] { receiver(message); }, Qt::QueuedConnection);
}

void SingleInstance::deliverTo(QObject* context, std::function<void(const std::string&)> receiver) {
    std::lock_guard lock(mutex_);
    context_ = context;
    receiver_ = std::move(receiver);
    for (const auto& message : pending_)
        QMetaObject::invokeMethod(
            context_, [receiver = receiver_, message] { receiver(message); }, Qt::QueuedConnection);
    pending_.clear();
}

void SingleInstance::stopDelivering() {
    std::lock_guard lock(mutex_);
    context_ = nullptr;
    receiver_ = nullptr;
}

} // namespace velmo::ui
