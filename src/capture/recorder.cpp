#include "capture/recorder.h"

#include "capture/recorder_session.h"
#include "model/folder_removal.h"
#include "model/initial_edit.h"
#include "model/json.h"
#include "model/string_table.h"
#include "platform/process/log.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace velmo {
namespace {

constexpr const char* kDiskFilled = textKey("The disk became full, so the recording stopped.");

} // namespace

Recorder::Recorder(Services services) : services_(std::move(services)) {}

Recorder::~Recorder() {
    alive_.reset();
    stopTracking();
}

std::optional<Rect> Recorder::captureFrame() const {
    return session_ ? session_->frame : std::nullopt;
}
std::optional<Display> Recorder::captureScreen() const {
    return session_ ? session_->screen : std::nullopt;
}
bool Recorder::isArea() const {
    return session_ && session_->isArea;
}
CameraRecording* Recorder::camera() const {
    return session_ ? session_->camera.get() : nullptr;
}
std::optional<std::filesystem::path> Recorder::folder() const {
    return session_ ? session_->folder : std::nullopt;
}

void Recorder::setState(State s) {
    if (state_ == s) return;
    state_ = s;
    if (onStateChange) onStateChange();
}

Edit Recorder::initialEdit(const Recording& recording, const Style& style) {
    return velmo::initialEdit(recording, style);
}

void Recorder::checkCancelled(const Session& s) const {
    if (s.cancelled || s.failed) throw Cancelled();
}

Task<void> Recorder::prepare(RecordOptions options, MissingDisplay missing) {
    if (!state_.is(State::Kind::idle)) co_return;
    setState({State::Kind::preparing});
    auto s = std::make_shared<Session>(services_.loop, nextSession_++);
    s->primaryIfMissing = missing == MissingDisplay::primary;
    session_ = s;
    cancelled_ = false;
    // A cancelled preparation lets go of its stream, writer and folder before this one starts.
    if (auto previous = unwinding_) co_await previous->done.wait();

    std::exception_ptr error;
    try {
        checkCancelled(*s);
        auto setUpTask = setUp(s, options);
        co_await setUpTask;
        // A cancel or a capture failure after the setup's last check ends it all the same.
        checkCancelled(*s);
        if (session_ != s || !state_.is(State::Kind::preparing)) throw Cancelled();
        s->ready = true;
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        syslog::error("record", std::string("prepare failed: ") + e.what());
    }
    if (s->failed) {
        // The failure path keeps the files and reports the error itself.
        co_await s->done.wait();
        throw Cancelled();
    }
    auto teardownTask = teardown(s, false);
    co_await teardownTask;
    if (s->cancelled) throw Cancelled();
    std::rethrow_exception(error);
}

void Recorder::cancel() {
    if (!state_.is(State::Kind::preparing) || !session_) return;
    auto s = session_;
    cancelled_ = true;
    s->cancelled = true;
    session_.reset();
    unwinding_ = s;
    setState({State::Kind::idle});
    // A finished setup has no running prepare() left to notice the flag.
    if (s->ready) spawn(teardown(s, false));
}

Task<void> Recorder::begin() {
    if (!state_.is(State::Kind::preparing) || !options_ || !session_) co_return;
    auto s = session_;
    // A capture failure, a discard or a stop while waiting: nothing is armed.
    auto calledOff = [this, s] {
        return session_ != s ||
               !(state_.is(State::Kind::preparing) || state_.is(State::Kind::countdown));
    };
    if (options_->countdown) {
        int n = 3;
        if (auto v = services_.settings.get("velmo.countdownSeconds"); v && v->is_number_integer())
            n = static_cast<int>(std::clamp<std::int64_t>(v->get<std::int64_t>(), 1, 24 * 3600));
        setState(State::countdownOf(n));
        for (;;) {
            Sleep pause(services_.loop, 1.0);
            co_await pause;
            // A capture failure or a discard meanwhile ends the countdown without arming.
            if (!(state_ == State::countdownOf(n)) || session_ != s) co_return;
            if (n == 1) break;
            --n;
            setState(State::countdownOf(n));
        }
    }
    if (services_.settle > 0) {
        // The pictures the sink holds from now on no longer show what was just hidden.
        Sleep settle(services_.loop, services_.settle);
        co_await settle;
        if (calledOff()) co_return;
    }
    std::optional<HostTime> freshFrom;
    bool showsOurs = !services_.screen.canExcludeApplications() && options_ &&
                     options_->source.kind != RecordOptions::Source::Kind::window;
    if (services_.windowsGone && s->stream && showsOurs) {
        // The take opens with a picture the desktop made once our windows were gone (a single
        // window's stream never shows them); the desktop is asked for one, as a still screen
        // sends none.
        auto gone = OnWorker(services_.loop, [s, windowsGone = services_.windowsGone] {
            auto at = windowsGone();
            s->stream->refresh();
            return at;
        });
        freshFrom = co_await gone;
        if (calledOff()) co_return;
    }
    arm(*s, freshFrom);
}

void Recorder::arm(Session& s, std::optional<HostTime> freshFrom) {
    bool cameraOnly = options_ && options_->source.kind == RecordOptions::Source::Kind::camera;
    if (!cameraOnly) {
        if (!s.sink) return;
        s.sink->arm(freshFrom);
        if (s.camera) s.camera->arm();
        setState({State::Kind::recording});
        awake_ = services_.power.begin(localized("Recording"));
        startTracking();
        return;
    }
    if (s.camera) s.camera->arm();
    setState({State::Kind::recording});
    awake_ = services_.power.begin(localized("Recording"));
    tick_ = services_.loop.repeating(0.25, 0.0, [this] {
        if (auto* cam = camera()) show(cam->last());
    });
}

void Recorder::pause() {
    if (!state_.is(State::Kind::recording) || !session_) return;
    if (session_->sink) session_->sink->pause();
    if (session_->camera) session_->camera->pause();
    setState({State::Kind::paused});
}

void Recorder::resume() {
    if (!state_.is(State::Kind::paused) || !session_) return;
    if (session_->sink) session_->sink->resume();
    if (session_->camera) session_->camera->resume();
    setState({State::Kind::recording});
}

void Recorder::show(double elapsed) {
    bool sameSecond = std::trunc(elapsed) == std::trunc(clock_.elapsed());
    if (sameSecond && !services_.settings.getBool("velmo.prompter", false)) return;
    clock_.publish(elapsed);
}

Task<void> Recorder::discard(bool keepFiles) {
    auto s = session_;
    if (!s) {
        stopTracking();
        awake_.reset();
        setState({State::Kind::idle});
        co_return;
    }
    s->cancelled = true; // a preparation in flight stops at its next check
    auto teardownTask = teardown(s, keepFiles);
    co_await teardownTask;
}

Task<void> Recorder::teardown(std::shared_ptr<Session> s, bool keepFiles) {
    if (s->torn) {
        co_await s->done.wait();
        co_return;
    }
    s->torn = true;
    if (session_ == s) stopTracking();
    // Stop the stream before closing the writer, so no sample is appended while it closes.
    auto release = OnWorker(services_.loop, [s] {
        try {
            if (s->stream) s->stream->stop();
        } catch (...) {
        }
        if (s->camera) s->camera->stop();
        try {
            if (s->sink) s->sink->abandon();
        } catch (...) {
        }
        if (s->progress) s->progress->drain();
        if (s->room) s->room->release();
    });
    co_await release;
    // Only the folder this session's own preparation created, through the descriptor it was
    // opened as: its name may meanwhile lead to another folder.
    if (!keepFiles && s->take.valid()) removeFolder(s->take);
    s->lock.reset();
    reset(s);
    s->done.set();
    if (unwinding_ == s) unwinding_.reset();
}

void Recorder::reset(const std::shared_ptr<Session>& s) {
    if (session_ != s) return;
    awake_.reset();
    stopTracking();
    session_.reset();
    setState({State::Kind::idle});
}

void Recorder::fail(std::exception_ptr error) {
    if (state_.is(State::Kind::idle) || state_.is(State::Kind::finishing) || !session_) return;
    setState({State::Kind::finishing});
    session_->failed = true;
    spawn(failed(session_, error));
}

Task<void> Recorder::failed(std::shared_ptr<Session> s, std::exception_ptr error) {
    keptTake_.reset();
    // A screen take that had begun is saved as far as it got, so it shows in the library at
    // once; before its first picture nothing was recorded and nothing is kept.
    bool began = s->sink && s->sink->timing().start.has_value();
    if (!began) {
        auto teardownTask = teardown(s, !s->sink);
        co_await teardownTask;
        if (onFailure) onFailure(error);
        co_return;
    }
    stopTracking();
    bool saved = false;
    try {
        auto saving = saveScreenTake(s, keptStyle ? keptStyle() : Style{});
        keptTake_ = co_await saving;
        saved = true;
    } catch (...) {
    }
    // Whatever noticed first (the space check, the writer), the movie says what happened.
    const bool full = s->diskFull || s->sink->outOfSpace();
    const auto message =
        full ? localized(kDiskFilled)
             : userMessage(error, localized("The recording stopped because of an error."));
    if (onFailure)
        onFailure(std::make_exception_ptr(
            saved ? VelmoError("%1 What was recorded until then was saved.", {message})
                  : VelmoError(keptForRecovery(message, *s->folder))));
}

} // namespace velmo
