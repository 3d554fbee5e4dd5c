#include "ui/shell/recording_actions.h"

#include "capture/recorder.h"
#include "model/json.h"
#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "platform/process/log.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_failure.h"

#include <QApplication>
#include <QDialog>
#include <utility>

namespace velmo::ui {

namespace {

using Kind = Recorder::State::Kind;

constexpr const char* kLastCaptureKey = "velmo.lastCapture";
// Told to whoever waits for a start that a stop, or a discard, ended before it began.
constexpr const char* kCalledOff = textKey("The recording was called off before it began.");
// The same when the application quit meanwhile.
constexpr const char* kCalledOffByQuit =
    textKey("The recording was called off because Brisora Recorder quit.");

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

} // namespace

RecordingActions::RecordingActions(AppState& app, Recorder& recorder, Services services)
    : app_(app), recorder_(recorder), services_(std::move(services)), signals_(recorder) {
    std::weak_ptr<bool> alive = alive_;
    recorder_.onFailure = [this, alive](std::exception_ptr error) {
        if (alive.expired()) return;
        tellFailure(error);
        finishedRecording(error);
    };
    recorder_.keptStyle = [this, alive] { return alive.expired() ? Style{} : app_.lastStyle(); };
    QObject::connect(&signals_, &RecorderSignals::stateChanged, &signals_, [this, alive] {
        if (alive.expired() || !recorder_.state().is(Kind::idle)) return;
        if (!queued_ && !queuedShortcut_) return;
        // After the stop's own steps (the take opens first).
        app_.loop().post([this, alive] {
            if (!alive.expired()) startQueued();
        });
    });
}

void RecordingActions::startQueued() {
    if (!recorder_.state().is(Kind::idle)) return;
    auto options = std::exchange(queued_, std::nullopt);
    bool shortcut = std::exchange(queuedShortcut_, false);
    if (options)
        record(std::move(*options));
    else if (shortcut)
        recordingShortcut(0);
}

RecordingActions::~RecordingActions() {
    alive_.reset();
    recorder_.onFailure = nullptr;
    recorder_.keptStyle = nullptr;
    if (controls_) controls_->close();
}

void RecordingActions::record(RecordOptions options, Recorder::MissingDisplay missing) {
    // The last take is still being saved: this one starts as soon as it is.
    if (recorder_.state().is(Kind::finishing)) {
        queued_ = std::move(options);
        return;
    }
    app_.setError(std::nullopt);
    lastOptions_ = options;
    try {
        // A request that can't be written as JSON (a number that is not finite) is not kept.
        (void)json::encode(options.toJson());
        options.storeAsLast(app_.settings());
    } catch (const std::exception&) {
        try {
            app_.settings().remove(kLastCaptureKey);
        } catch (const std::exception& e) {
            syslog::error("record", std::string("Couldn't forget the last request: ") + e.what());
        }
    }
    // Brought forward as it stands (the sheet that asked, with the keyboard, where one is open);
    // only a sheet or an alert opened for the request takes the keyboard from another program.
    if (services_.activate) services_.activate(0);
    spawn(recordTask(std::move(options), missing));
}

Task<void> RecordingActions::recordTask(RecordOptions options, Recorder::MissingDisplay missing) {
    std::weak_ptr<bool> alive = alive_;
    try {
        auto preparing = recorder_.prepare(options, missing);
        co_await preparing;
    } catch (const Cancelled&) {
        if (!alive.expired()) tell(starting_, localized(kCalledOff));
        co_return;
    } catch (...) {
        if (alive.expired()) co_return;
        tell(starting_, recordingFailureSentence(std::current_exception()));
        showWindow();
        // A saved area whose display is gone is chosen again on the sheet, which says why. The
        // sheet opens first: an alert shown and taken away before it would leave the keyboard
        // with neither.
        if (isAreaDisplayGone(std::current_exception()) && openSetupSheet()) {
            fail(std::current_exception());
            co_return;
        }
        fail(std::current_exception());
        activate();
        co_return;
    }
    if (alive.expired()) co_return;
    // prepare() does nothing unless the recorder was idle: another recording owns it then, and
    // tells how its start ends.
    if (!recorder_.state().is(Kind::preparing)) {
        if (recorder_.state().is(Kind::recording) || recorder_.state().is(Kind::paused))
            tell(starting_, std::nullopt);
        co_return;
    }
    if (auto* window = app_.window())
        for (auto* dialog : window->findChildren<QDialog*>())
            if (dialog->isVisible()) hideForCapture(*dialog);
    app_.setShowCapture(false);
    if (services_.makeControls) {
        RecordingControlCalls calls{[this] { stopRecording(); }, [this] { discardRecording(); },
                                    [this] { restartRecording(); }};
        controls_ = services_.makeControls(recorder_, std::move(calls));
    }
    hideWindow();
    if (controls_) controls_->show();
    std::exception_ptr failure;
    try {
        auto beginning = recorder_.begin();
        co_await beginning;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (failure) {
        tell(starting_, recordingFailureSentence(failure));
        finishedRecording(failure);
    } else if (!recorder_.state().is(Kind::idle)) {
        hideWindow();
    }
    // Recording, or called off during the countdown.
    const bool began = recorder_.state().is(Kind::recording) || recorder_.state().is(Kind::paused);
    tell(starting_, began ? std::nullopt : std::optional<std::string>(localized(kCalledOff)));
}

void RecordingActions::stopRecording() {
    // While preparing or counting down the engine calls the take off; when idle or finishing it
    // answers "Not recording.", which is shown.
    spawn(stopTask());
}

Task<void> RecordingActions::stopTask() {
    std::weak_ptr<bool> alive = alive_;
    Project::Ptr take;
    try {
        auto stopping = recorder_.stop(app_.lastStyle());
        take = co_await stopping;
    } catch (const Cancelled&) {
        // Stopped during the countdown: the take was dropped before it began.
        if (alive.expired()) co_return;
        tell(stopping_, std::nullopt);
        finishedRecording(nullptr);
        co_return;
    } catch (...) {
        if (alive.expired()) co_return;
        app_.setAutomating(std::nullopt);
        // A stop refused during another stop's saving leaves that recording its controls; the
        // message waits in the window that comes back. Those waiting hear of the save itself.
        if (recorder_.state().is(Kind::idle)) {
            tell(stopping_, recordingFailureSentence(std::current_exception()));
            finishedRecording(std::current_exception());
        } else {
            fail(std::current_exception());
        }
        co_return;
    }
    if (alive.expired()) co_return;
    tell(stopping_, std::nullopt);
    // What the take lacks, though it was saved: a camera that recorded nothing, sound inputs
    // that went away. A notice, not an error: the take is fine.
    std::vector<std::string> missing;
    if (recorder_.cameraLost())
        missing.push_back(localized("The camera didn't record, so this take has the screen only."));
    for (const auto& line : recorder_.inputNotices())
        missing.push_back(line);
    finishedRecording(nullptr);
    if (!missing.empty()) app_.setNotice(joined(missing), localized("Recording saved"));
    app_.reloadProjects();
    Automation automation = services_.automation ? services_.automation() : Automation{};
    if (!automation.enabled || !services_.automate || !services_.publish) {
        if (services_.open) services_.open(take);
        co_return;
    }

    MainLoop& loop = app_.loop();
    Services::Status status = [this, alive, &loop](const std::string& text) {
        loop.post([this, alive, text] {
            if (!alive.expired()) app_.setAutomating(text);
        });
    };
    auto cancel = std::make_shared<Flag>();
    automations_.push_back(cancel);
    Services::Problems problems;
    {
        auto editing = OnWorker(loop, [run = services_.automate, take, automation, status] {
            return run(*take, automation, status);
        });
        problems = co_await editing;
    }
    if (alive.expired()) co_return;
    if (!cancel->on()) {
        // The editor changes the take on this thread while the export reads it on a worker:
        // the worker gets a copy of the take as the edit step left it.
        auto published = std::make_shared<const Project>(take->folder(), take->file());
        if (services_.open) services_.open(take);
        auto publishing =
            OnWorker(loop, [run = services_.publish, published, automation, status, cancel] {
                return run(*published, automation, status, *cancel);
            });
        auto more = co_await publishing;
        if (alive.expired()) co_return;
        problems.insert(problems.end(), more.begin(), more.end());
    }
    // Quitting cut the steps short: what they report then is not news to anyone.
    if (cancel->on()) problems.clear();
    // Status notes posted before the steps ended land first; this clears after them.
    loop.post([this, alive, problems, cancel] {
        if (alive.expired()) return;
        app_.setAutomating(std::nullopt);
        if (!problems.empty()) app_.setError(joined(problems));
        automationEnded(cancel);
    });
}

void RecordingActions::endAutomation(std::function<void()> ended) {
    if (automations_.empty()) {
        ended();
        return;
    }
    automationsEnded_.push_back(std::move(ended));
    for (const auto& cancel : automations_)
        cancel->set();
}

void RecordingActions::callOffStart(std::function<void()> ended) {
    // A start waiting for the last take's save never begins.
    queued_.reset();
    queuedShortcut_ = false;
    const auto state = recorder_.state();
    if (!state.is(Kind::preparing) && !state.is(Kind::countdown)) {
        tell(starting_, localized(kCalledOffByQuit));
        ended();
        return;
    }
    spawn(callOffTask(std::move(ended)));
}

Task<void> RecordingActions::callOffTask(std::function<void()> ended) {
    std::weak_ptr<bool> alive = alive_;
    // Heard once the take's folder is gone, not when the preparation notices the stop.
    auto waiting = std::exchange(starting_, {});
    try {
        // Before the take begins a stop keeps nothing: it returns once the folder is removed.
        auto stopping = recorder_.stop(app_.lastStyle());
        co_await stopping;
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        syslog::error("record", std::string("Calling off the start failed: ") + e.what());
    }
    tell(waiting, localized(kCalledOffByQuit));
    if (!alive.expired()) ended();
}

void RecordingActions::automationEnded(const std::shared_ptr<Flag>& cancel) {
    std::erase(automations_, cancel);
    if (!automations_.empty()) return;
    for (auto& ended : std::exchange(automationsEnded_, {}))
        ended();
}

void RecordingActions::restartRecording() {
    if (!lastOptions_) return;
    spawn(restartTask(*lastOptions_));
}

Task<void> RecordingActions::restartTask(RecordOptions options) {
    std::weak_ptr<bool> alive = alive_;
    auto discarding = recorder_.discard(false);
    co_await discarding;
    if (alive.expired()) co_return;
    closeControls();
    record(std::move(options));
}

void RecordingActions::discardRecording() {
    spawn(discardTask());
}

Task<void> RecordingActions::discardTask() {
    std::weak_ptr<bool> alive = alive_;
    // One click throws the take away, so a mis-click must not end it for good: the folder goes
    // to the Trash, where the user can still get it back.
    const auto folder = recorder_.folder();
    const bool toTrash = folder && services_.trash;
    auto discarding = recorder_.discard(toTrash);
    co_await discarding;
    if (alive.expired()) co_return;
    finishedRecording(nullptr);
    if (!toTrash) co_return;
    // Off the main thread: a Trash on a slow or stuck drive must never hold up the windows.
    auto trashing = OnWorker(app_.loop(),
                             [trash = services_.trash, folder = *folder] { return trash(folder); });
    const TrashResult trashed = co_await trashing;
    if (alive.expired()) co_return;
    // Nothing is deleted that the user only meant to move: it stays, and they hear why.
    if (trashed.kind == TrashResult::Kind::refused)
        app_.setError(localized("The recording you discarded couldn't be moved to the Trash. %1 It "
                                "was kept in “%2”.",
                                {trashed.why, folder->string()}));
}

void RecordingActions::screenshot(RecordOptions::Source source) {
    app_.setError(std::nullopt);
    spawn(screenshotTask(source));
}

Task<void> RecordingActions::screenshotTask(RecordOptions::Source source) {
    std::weak_ptr<bool> alive = alive_;
    // A root capture shows every window: ours leave the screen for the picture.
    std::vector<QPointer<QWidget>> hidden;
    if (auto* window = app_.window(); window && window->isVisible()) {
        for (auto* dialog : window->findChildren<QDialog*>())
            if (dialog->isVisible()) hidden.emplace_back(dialog);
        hidden.emplace_back(window);
    }
    auto restore = [&hidden] {
        for (auto it = hidden.rbegin(); it != hidden.rend(); ++it)
            if (*it) (*it)->show();
    };
    for (auto& w : hidden)
        w->hide();
    std::exception_ptr failure;
    Project::Ptr take;
    try {
        if (!hidden.empty() && recorder_.settleTime() > 0) {
            Sleep settle(app_.loop(), recorder_.settleTime());
            co_await settle;
        }
        auto capturing = recorder_.screenshot(source);
        auto shot = co_await capturing;
        if (!services_.stillTake) throw VelmoError("Couldn't save the screenshot.");
        auto making = OnWorker(app_.loop(), [make = services_.stillTake, shot = std::move(shot),
                                             style = app_.lastStyle()] {
            return make(shot.image, shot.insets, style);
        });
        take = co_await making;
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    if (failure) {
        restore();
        fail(failure);
        co_return;
    }
    app_.setShowCapture(false);
    // The sheet closed with the still take: only the main window comes back.
    if (!hidden.empty() && hidden.back()) hidden.back()->show();
    app_.reloadProjects();
    if (services_.open) services_.open(take);
}

std::optional<std::string> RecordingActions::start(Outcome done) {
    std::optional<std::string> problem;
    const auto state = recorder_.state();
    if (state.is(Kind::idle))
        if (const auto last = RecordOptions::last(app_.settings()))
            problem = last->source.problem();
    if (!problem && done) {
        if (state.is(Kind::recording) || state.is(Kind::paused))
            done(std::nullopt); // it records already
        else
            starting_.push_back(std::move(done));
    }
    recordingShortcut(0);
    return problem;
}

void RecordingActions::stop(Outcome done) {
    if (done) {
        if (recorder_.state().is(Kind::idle))
            done(localized("Not recording.")); // a stop that did nothing is no success
        else
            stopping_.push_back(std::move(done));
    }
    recordingShortcut(2);
}

void RecordingActions::tell(std::vector<Outcome>& waiting,
                            const std::optional<std::string>& failure) {
    for (auto& done : std::exchange(waiting, {}))
        done(failure);
}

void RecordingActions::tellFailure(std::exception_ptr error) {
    const std::string sentence = recordingFailureSentence(error);
    tell(starting_, sentence);
    tell(stopping_, sentence);
}

void RecordingActions::recordingShortcut(int id) {
    auto state = recorder_.state();
    switch (id) {
    case 0: {
        if (state.is(Kind::finishing)) queuedShortcut_ = true;
        if (!state.is(Kind::idle)) return;
        if (auto last = RecordOptions::last(app_.settings())) {
            // Saved before the displays changed: the primary one stands in for one that is gone.
            record(*last, Recorder::MissingDisplay::primary);
            return;
        }
        if (!openSetupSheet()) {
            tell(starting_, localized("The recording didn't start, as the open take's changes "
                                      "couldn't be saved."));
            return;
        }
        // The sheet is where this start ends: the user picks what to record there.
        tell(starting_, std::nullopt);
        return;
    }
    case 1:
        if (state.is(Kind::recording))
            recorder_.pause();
        else if (state.is(Kind::paused))
            recorder_.resume();
        return;
    case 2:
        // A stop right after a start ends it, however far the start got: a start waiting for
        // the last take's save is called off, and a preparation is cancelled.
        if (state.is(Kind::finishing)) {
            if (queued_ || queuedShortcut_) tell(starting_, localized(kCalledOff));
            queued_.reset();
            queuedShortcut_ = false;
            return;
        }
        if (!state.is(Kind::idle)) stopRecording();
        return;
    default:
        return;
    }
}

void RecordingActions::openPermissions() {
    spawn(permissionsTask());
}

Task<void> RecordingActions::permissionsTask() {
    std::weak_ptr<bool> alive = alive_;
    Sleep delay(app_.loop(), services_.permissionsDelay);
    co_await delay;
    if (!alive.expired()) app_.setShowPermissions(true);
}

void RecordingActions::cancelPreparation() {
    recorder_.cancel();
}

void RecordingActions::finishedRecording(std::exception_ptr error) {
    closeControls();
    showWindow();
    // The alert telling why comes first, so it is what takes the keyboard.
    if (error) fail(error);
    activate();
}

bool RecordingActions::isAreaDisplayGone(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Recorder::AreaDisplayGone&) {
        return true;
    } catch (...) {
        return false;
    }
}

void RecordingActions::fail(std::exception_ptr error) {
    app_.finishedRecording(error);
}

void RecordingActions::closeControls() {
    if (auto controls = std::move(controls_)) controls->close();
}

void RecordingActions::showWindow() {
    auto* window = app_.window();
    if (!window) return;
    window->show();
    window->raise();
    // A sheet still open over the window (the desktop's sharing dialog declined at Record) keeps
    // the keys: activating the window under it would leave Return and Escape with nobody.
    QWidget* active = window;
    for (auto* dialog : window->findChildren<QDialog*>())
        if (dialog->isVisible() && dialog->isWindow()) active = dialog;
    active->raise();
    active->activateWindow();
}

bool RecordingActions::openSetupSheet() {
    if (auto editor = app_.screen().editor; editor && !editor->flushEdits()) return false;
    showWindow();
    app_.setScreen({});
    app_.setShowCapture(true);
    // The sheet, now open, takes the keyboard.
    activate();
    return true;
}

void RecordingActions::hideWindow() {
    if (auto* window = app_.window(); window && window->isVisible()) hideForCapture(*window);
}

void RecordingActions::hideForCapture(QWidget& window) const {
    const bool seeThrough = !recorder_.canHideApps();
    if (seeThrough) window.setWindowOpacity(0);
    window.hide();
    if (seeThrough) window.setWindowOpacity(1);
}

void RecordingActions::activate() {
    if (services_.activate) services_.activate(requestTime_);
}

} // namespace velmo::ui
