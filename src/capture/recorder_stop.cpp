// Stopping a recording and saving its take.

#include "capture/recorder.h"

#include "capture/recorder_session.h"
#include "platform/media_probe.h"

#include <system_error>

namespace velmo {

Task<Project::Ptr> Recorder::stop(Style defaultStyle) {
    auto s = session_;
    bool running = state_.is(State::Kind::recording) || state_.is(State::Kind::paused);
    bool cameraOnly = options_ && options_->source.kind == RecordOptions::Source::Kind::camera;
    if (!running || !s || !s->folder || (!cameraOnly && (!s->stream || !s->sink)))
        throw VelmoError("Not recording.");
    if (cameraOnly) co_return co_await stopCameraTake(s, std::move(defaultStyle));
    co_return co_await stopScreenTake(s, std::move(defaultStyle));
}

Task<Project::Ptr> Recorder::stopScreenTake(std::shared_ptr<Session> s, Style style) {
    // Resuming first adds the last pause to the offsets.
    if (state_.is(State::Kind::paused)) resume();
    setState({State::Kind::finishing});
    stopTracking();
    HostTime end = services_.clock.now();

    std::exception_ptr error;
    std::optional<HostTime> cameraFirst;
    double duration = 0;
    try {
        co_await OnWorker(services_.loop, [s] {
            try {
                s->stream->stop();
            } catch (...) {
            }
        });
        if (s->camera)
            cameraFirst = co_await OnWorker(services_.loop, [s] { return s->camera->stop(); });
        duration = co_await OnWorker(services_.loop, [s, end] { return s->sink->finish(end); });
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await teardown(s, true);
        std::rethrow_exception(error);
    }

    cameraLost_ = options_ && options_->camera && !cameraFirst;
    Recording recording = snapshot(duration);
    recording.hasCamera = cameraFirst.has_value();
    recording.cameraOffset = 0;
    if (cameraFirst)
        if (auto start = s->sink->timing().start)
            recording.cameraOffset = toSeconds(*cameraFirst - *start);

    auto project = std::make_shared<Project>(*s->folder, recording, initialEdit(recording, style));
    try {
        project->save();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await teardown(s, true);
        std::rethrow_exception(error);
    }
    // The last checkpoint write finishes before progress.json goes, so none can reappear.
    if (s->progress) co_await OnWorker(services_.loop, [q = s->progress] { q->drain(); });
    std::error_code ec;
    std::filesystem::remove(*s->folder / "progress.json", ec);
    co_await teardown(s, true);
    co_return project;
}

Task<Project::Ptr> Recorder::stopCameraTake(std::shared_ptr<Session> s, Style style) {
    if (state_.is(State::Kind::paused)) resume();
    setState({State::Kind::finishing});
    stopTracking();
    if (s->camera) co_await OnWorker(services_.loop, [s] { return s->camera->stop(); });
    cameraLost_ = false;

    std::optional<MediaInfo> info;
    try {
        info = co_await OnWorker(services_.loop,
                                 [file = *s->folder / "screen.mov"] { return probeMedia(file); });
    } catch (...) {
    }
    if (!info || !info->hasVideo()) {
        co_await teardown(s, true);
        throw VelmoError("The camera didn't record any video.");
    }
    Recording recording;
    recording.duration = info->duration;
    recording.pixelSize = info->naturalSize();
    recording.audioTracks = audioTracks_;

    auto project = std::make_shared<Project>(*s->folder, recording, initialEdit(recording, style));
    std::exception_ptr error;
    try {
        project->save();
    } catch (...) {
        error = std::current_exception();
    }
    co_await teardown(s, true);
    if (error) std::rethrow_exception(error);
    co_return project;
}

} // namespace velmo
