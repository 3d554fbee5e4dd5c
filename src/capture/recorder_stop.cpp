// Stopping a recording and saving its take.

#include "capture/input_notices.h"
#include "capture/recorder.h"
#include "capture/recorder_session.h"
#include "model/velmo_error.h"
#include "platform/media/media_probe.h"

#include <unistd.h>

namespace velmo {
namespace {

// The failure as the user reads it, with where the recorded files are.
[[noreturn]] void throwKept(std::exception_ptr error, const std::filesystem::path& folder) {
    throw VelmoError(
        keptForRecovery(userMessage(error, localized("The recording couldn't be saved.")), folder));
}

} // namespace

std::string keptForRecovery(const std::string& failure, const std::filesystem::path& folder) {
    return localized("%1 The recorded files were kept in “%2” in the library, and Brisora "
                     "Recorder will recover them the next time it starts.",
                     {failure, folder.filename().string()});
}

Task<std::exception_ptr> Recorder::saveOnWorker(Project::Ptr project) {
    // Off the main thread: a save may wait a moment for another of the user's programs.
    auto save = OnWorker(services_.loop, [project]() -> std::exception_ptr {
        try {
            project->save();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
    co_return co_await save;
}

Task<Project::Ptr> Recorder::stop(Style defaultStyle) {
    auto s = session_;
    inputNotices_.clear();
    // A stop before the take began (preparing, counting down) means the user no longer wants
    // it: nothing is kept, and the stop returns once its folder is gone.
    if (state_.is(State::Kind::countdown) && s) {
        auto discarding = discard(false);
        co_await discarding;
        throw Cancelled();
    }
    if (state_.is(State::Kind::preparing) && s) {
        cancel();
        co_await s->done.wait();
        throw Cancelled();
    }
    bool running = state_.is(State::Kind::recording) || state_.is(State::Kind::paused);
    bool cameraOnly = options_ && options_->source.kind == RecordOptions::Source::Kind::camera;
    if (!running || !s || !s->folder || (!cameraOnly && (!s->stream || !s->sink)))
        throw VelmoError("Not recording.");
    auto task = cameraOnly ? stopCameraTake(s, std::move(defaultStyle))
                           : stopScreenTake(s, std::move(defaultStyle));
    co_return co_await task;
}

Task<Project::Ptr> Recorder::stopScreenTake(std::shared_ptr<Session> s, Style style) {
    // A take stopped while paused ends where the pause began: the writers leave the pause out.
    setState({State::Kind::finishing});
    stopTracking();
    auto saving = saveScreenTake(s, std::move(style));
    co_return co_await saving;
}

Task<Project::Ptr> Recorder::saveScreenTake(std::shared_ptr<Session> s, Style style) {
    HostTime end = services_.clock.now();
    s->sink->endAt(end);

    std::exception_ptr error;
    std::optional<HostTime> cameraFirst;
    double duration = 0;
    bool endKept = false; // with a full disk: the movie still runs to the stop
    try {
        auto stopStream = OnWorker(services_.loop, [s] {
            try {
                s->stream->stop();
            } catch (...) {
            }
        });
        co_await stopStream;
        if (s->camera) {
            auto stopCamera = OnWorker(services_.loop, [s] { return s->camera->stop(); });
            cameraFirst = co_await stopCamera;
        }
        auto finish = OnWorker(services_.loop, [s, end] { return s->sink->finish(end); });
        duration = co_await finish;
    } catch (...) {
        error = std::current_exception();
    }
    if (error && s->sink->outOfSpace()) {
        // The movie keeps its whole fragments: the take is saved as far as they go.
        auto probe = OnWorker(services_.loop, [file = MediaFile::inTake(s->take, "screen.mov")] {
            try {
                MediaInfo info = probeMedia(file);
                return info.hasVideo() ? info.duration : 0.0;
            } catch (const std::exception&) {
                return 0.0;
            }
        });
        if (double kept = co_await probe; kept > 0) {
            duration = kept;
            error = nullptr;
            s->diskFull = true;
            // The movie's own end may be a picture short of the take's.
            endKept = kept + 0.25 >= s->sink->length();
        }
    }
    if (error) {
        auto teardownTask = teardown(s, true);
        co_await teardownTask;
        throwKept(error, *s->folder);
    }

    cameraLost_ = options_ && options_->camera && !cameraFirst;
    inputNotices_ = velmo::inputNotices(s->sink->inputEvents(), s->micName);
    if (s->diskFull)
        inputNotices_.push_back(
            endKept
                ? localized("The disk became full as the recording stopped. All of it was saved.")
                : localized(
                      "The disk became full, so the end of the recording couldn't be saved."));
    Recording recording = snapshot(duration);
    recording.hasCamera = cameraFirst.has_value();
    recording.cameraOffset = 0;
    if (cameraFirst)
        if (auto start = s->sink->timing().start)
            recording.cameraOffset = toSeconds(*cameraFirst - *start);

    auto project = std::make_shared<Project>(*s->folder, recording, initialEdit(recording, style));
    project->saveThrough(s->take);
    // The last checkpoint write finishes before progress.json goes, so none can reappear; then
    // the space held for the take file is given to it.
    if (s->progress) {
        auto drain = OnWorker(services_.loop, [s] {
            s->progress->drain();
            if (s->room) s->room->release();
        });
        co_await drain;
    }
    auto saving = saveOnWorker(project);
    error = co_await saving;
    if (error) {
        auto teardownTask = teardown(s, true);
        co_await teardownTask;
        throwKept(error, *s->folder);
    }
    ::unlinkat(s->take.fd(), "progress.json", 0);
    auto teardownTask = teardown(s, true);
    co_await teardownTask;
    co_return project;
}

Task<Project::Ptr> Recorder::stopCameraTake(std::shared_ptr<Session> s, Style style) {
    setState({State::Kind::finishing});
    stopTracking();
    if (s->camera) {
        auto stopCamera = OnWorker(services_.loop, [s] { return s->camera->stop(); });
        co_await stopCamera;
        inputNotices_ = velmo::inputNotices(s->camera->inputEvents(), s->micName);
    }
    cameraLost_ = false;

    std::optional<MediaInfo> info;
    try {
        auto probe = OnWorker(services_.loop, [file = MediaFile::inTake(s->take, "screen.mov")] {
            return probeMedia(file);
        });
        info = co_await probe;
    } catch (...) {
    }
    if (!info || !info->hasVideo()) {
        auto teardownTask = teardown(s, true);
        co_await teardownTask;
        throw VelmoError("The camera didn't record any video.");
    }
    Recording recording;
    recording.duration = info->duration;
    recording.pixelSize = info->naturalSize();
    recording.audioTracks = audioTracks_;

    auto project = std::make_shared<Project>(*s->folder, recording, initialEdit(recording, style));
    project->saveThrough(s->take);
    auto saving = saveOnWorker(project);
    std::exception_ptr error = co_await saving;
    auto teardownTask = teardown(s, true);
    co_await teardownTask;
    if (error) throwKept(error, *s->folder);
    co_return project;
}

} // namespace velmo
