/*
 * Holds the values the main window shows and announces their changes. A setter that finds a new
 * value stores it, then emits its own signal followed by the general changed signal; an equal
 * value ends the call silently. Reading the take list happens at once, while adding up its size
 * and recovering interrupted takes run on a worker and come back as callbacks. Recovery and failed
 * recordings feed into the same reload, so the list, its size and the alerts stay in step.
 */
#include "ui/shell/app_state.h"

#include "capture/recorder.h"
#include "model/json.h"
#include "model/velmo_error.h"
#include "platform/files/export_temporaries.h"
#include "platform/files/settings.h"
#include "platform/process/log.h"
#include "platform/process/main_loop.h"
#include "ui/kit/off_main_thread.h"
#include "ui/shell/recording_failure.h"
#include "ui/shell/recovery_notice.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

namespace velmo::ui {

namespace {

AppState* live = nullptr;

constexpr const char* kStyleKey = "velmo.style";

} // namespace

AppState::AppState(Services services) : services_(std::move(services)) {
    // Must be filled before reloadProjects, which hands it to the worker; it therefore runs off
    // the main thread.
    if (!services_.folderSize) services_.folderSize = Project::size;
    live = this;
    reloadProjects();
    if (auto* recorder = services_.recorder) {
        // The recorder isn't owned here and may call after this state is gone; the weak token
        // shows that without touching the state.
        std::weak_ptr<bool> alive = alive_;
        recorder->onFailure = [this, alive](std::exception_ptr error) {
            if (!alive.expired()) finishedRecording(error);
        };
    }
    startRecovery();
}

AppState::~AppState() {
    // Goes first: the callbacks given to the recorder and the editor test this token before they
    // use the state.
    alive_.reset();
    if (screen_.editor && editorToken_) screen_.editor->stopObserving(editorToken_);
    // A state made later may already have taken the place, and then it stays.
    if (live == this) live = nullptr;
}

AppState* AppState::current() {
    return live;
}

void AppState::setScreen(Screen screen) {
    // Setting the same editor again sends no signal and keeps its subscription.
    if (screen == screen_) return;
    // Forward the open editor's changes, and only the open one's.
    if (screen_.editor && editorToken_) screen_.editor->stopObserving(editorToken_);
    editorToken_ = 0;
    // This can drop the last reference to the old editor, so its observer had to be removed
    // before.
    screen_ = std::move(screen);
    if (screen_.editor) {
        std::weak_ptr<bool> alive = alive_;
        editorToken_ = screen_.editor->observe([this, alive] {
            if (!alive.expired()) emit changed();
        });
    }
    emit screenChanged();
    emit changed();
}

void AppState::setShowCapture(bool on) {
    if (on == showCapture_) return;
    showCapture_ = on;
    emit showCaptureChanged();
    emit changed();
}

void AppState::setShowPermissions(bool on) {
    if (on == showPermissions_) return;
    showPermissions_ = on;
    emit showPermissionsChanged();
    emit changed();
}

void AppState::setImporting(bool on) {
    if (on == importing_) return;
    importing_ = on;
    emit importingChanged();
    emit changed();
}

void AppState::setError(std::optional<std::string> text) {
    if (text == error_) return;
    error_ = std::move(text);
    emit errorChanged();
    emit changed();
}

void AppState::setNotice(std::optional<std::string> text, std::string title) {
    // The default title would make a cleared notice differ from the stored one; with it dropped,
    // clearing twice signals only once.
    if (!text) title.clear();
    if (text == notice_ && title == noticeTitle_) return;
    notice_ = std::move(text);
    noticeTitle_ = std::move(title);
    emit noticeChanged();
    emit changed();
}

void AppState::setAutomating(std::optional<std::string> text) {
    if (text == automating_) return;
    automating_ = std::move(text);
    emit automatingChanged();
    emit changed();
}

Style AppState::lastStyle() const {
    auto stored = services_.settings.get(kStyleKey);
    if (!stored || !stored->is_object()) return Style{};
    try {
        return Style::fromJson(*stored);
    } catch (const std::exception&) {
        return Style{};
    }
}

void AppState::setLastStyle(const Style& style) {
    std::optional<Json> encoded;
    // An encoding failure leaves this empty, which removes the key below, so an older look isn't
    // offered in place of the new one.
    try {
        encoded = style.toJson();
        // A number that is not finite can't be written as JSON: nothing is kept then.
        (void)json::encode(*encoded);
    } catch (const std::exception&) {
        encoded.reset();
    }
    // A failure to store is logged and not passed on: the caller carries on without the look being
    // kept.
    try {
        if (encoded)
            services_.settings.set(kStyleKey, std::move(*encoded));
        else
            services_.settings.remove(kStyleKey);
    } catch (const std::exception& e) {
        syslog::error("settings", std::string("Couldn't store the last look: ") + e.what());
    }
}

void AppState::reloadProjects() {
    unreadable_.clear();
    projects_ = Project::all(services_.library, &unreadable_);
    // The worker gets its own copy of the paths and stays away from projects_, which the main
    // thread may replace meanwhile.
    std::vector<std::filesystem::path> folders;
    folders.reserve(projects_.size());
    for (const auto& p : projects_)
        folders.push_back(p->folder());
    emit projectsChanged();
    emit changed();

    // Only the newest reload's sum lands: an older walk that finishes late would show the size
    // of a library that no longer exists.
    auto generation = ++sizeGeneration_;
    runOffMainThread(
        alive_,
        [folders = std::move(folders), size = services_.folderSize] {
            std::int64_t sum = 0;
            for (const auto& f : folders)
                sum += size(f);
            return sum;
        },
        [this, generation](std::int64_t sum) {
            // After two quick reloads the counter is 2, so the sum carrying 1 is dropped whichever
            // finishes first. An unchanged sum sends no signal.
            if (generation != sizeGeneration_ || sum == librarySize_) return;
            librarySize_ = sum;
            emit librarySizeChanged();
            emit changed();
        });
}

void AppState::startRecovery() {
    // Rebuilding a take needs both functions. Without them the worker still removes stale exports
    // and returns an empty result.
    const bool recover = services_.probe && services_.initialEdit;
    // lastStyle() is evaluated while the captures are made, on the main thread, so the worker
    // doesn't read the settings.
    runOffMainThread(
        alive_,
        [library = services_.library, style = lastStyle(), probe = services_.probe,
         edit = services_.initialEdit, recover] {
            // What exports killed before they finished left in the library.
            removeStaleExportsInLibrary(library);
            return recover ? Project::recoverInterrupted(library, style, probe, edit)
                           : Project::RecoveryResult{};
        },
        [this](const Project::RecoveryResult& result) { recovered(result); });
}

void AppState::recovered(const Project::RecoveryResult& result) {
    const std::string notice = recoveryNotice(result);
    if (notice.empty()) return;
    // The list is read again before the notice is set, so recovered takes are in it when the alert
    // appears.
    reloadProjects();
    setNotice(notice, recoveryNoticeTitle(result));
}

void AppState::finishedRecording(std::exception_ptr error) {
    // Without an error nothing happens here, not even a reload.
    if (!error) return;
    setError(recordingFailureSentence(error));
    // What a failure kept shows at once: a saved take in the list, files that could not be
    // finished rebuilt as a take now rather than at the next start.
    reloadProjects();
    // Works in the background; if it has something to tell, recovered() reloads the list once more
    // and sets a notice beside the error.
    startRecovery();
}

} // namespace velmo::ui
