#pragma once

// The recording actions of the application: start a recording from a request, stop it into a
// new take (running the after-recording automation when it is on), restart or discard it,
// make a still picture take, the three recording shortcuts, and the delayed permissions sheet.
// Every action returns at once; waiting work runs as a task on the main thread that nobody
// keeps, and lands its results in AppState.
//
// Threads: made, used and destroyed on the main thread. Tasks still running when the actions
// go away stop touching them at their next step.

#include "capture/record_options.h"
#include "capture/recorder.h"
#include "model/automation.h"
#include "model/flag.h"
#include "model/project.h"
#include "platform/files/trash.h"
#include "platform/media/image_buffer.h"
#include "platform/process/task.h"
#include "ui/shell/engine_signals.h"
#include "ui/shell/recording_commands.h"
#include "ui/shell/recording_controls.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui {

class AppState;

class RecordingActions final : public RecordingCommands {
public:
    struct Services {
        // The controls shown while recording; none: the recording runs without them.
        MakeRecordingControls makeControls;
        // Opens a take in the editor; none: the library shows it.
        std::function<void(const Project::Ptr&)> open;
        // Makes a still picture a take in the library (any thread).
        std::function<Project::Ptr(const ImageBuffer&, const std::optional<Insets>&, const Style&)>
            stillTake;
        // The stored after-recording automation.
        std::function<Automation()> automation;
        using Problems = std::vector<std::string>;
        using Status = std::function<void(const std::string&)>;
        // Its two halves, run off the main thread; status is called there too. Once `cancelled`
        // is set, publish starts no further step and ends a running export or script.
        std::function<Problems(Project&, const Automation&, const Status&)> automate;
        std::function<Problems(const Project&, const Automation&, const Status&,
                               const Flag& cancelled)>
            publish;
        // Brings the application to the front, its open sheet with the keyboard; the time is
        // that of setRequestTime.
        std::function<void(std::uint32_t requestTime)> activate;
        // Moves a discarded take's folder to the desktop's Trash; runs off the main thread. When
        // it can't, the folder is kept and the user told why. None: the folder is deleted.
        std::function<TrashResult(const std::filesystem::path&)> trash;
        // Seconds before the permissions sheet opens after the setup sheet asked for it.
        double permissionsDelay = 0.4;
    };

    // Takes over the recorder's failure notice (it ends the recording the same way).
    RecordingActions(AppState& app, Recorder& recorder, Services services);
    ~RecordingActions() override;

    // `missing`: what a display take does when its display is gone.
    void record(RecordOptions options,
                Recorder::MissingDisplay missing = Recorder::MissingDisplay::fail);
    void stopRecording();
    // Ends the after-recording automation for the application's quit: no further step starts, a
    // running export stops (its partial file removed) and a running script is ended. `ended`
    // runs on the main thread once nothing of it runs any more; at once when none runs.
    void endAutomation(std::function<void()> ended);
    // Calls off a start not yet recording, for the application's quit: a preparation or a
    // countdown is stopped and its take folder removed, a start waiting for the last take's save
    // is dropped, and whoever waits to hear how the start went is told it was called off because
    // the application quit. `ended` runs on the main thread once nothing of the start is left; at
    // once when none is under way.
    void callOffStart(std::function<void()> ended);
    void restartRecording();
    void discardRecording();
    void screenshot(RecordOptions::Source source) override;
    // 0 start, 1 pause or resume, 2 stop; anything else does nothing.
    void recordingShortcut(int id);
    // The X server time of the request the next actions answer when it came from outside our
    // windows (a global key's press, a link's arrival); 0 for one from our own windows. The
    // windows and sheets they bring forward take the keyboard with it.
    void setRequestTime(std::uint32_t time) { requestTime_ = time; }
    void openPermissions();
    // "Cancel setup": the engine unwinds the preparation itself.
    void cancelPreparation();

    std::optional<std::string> start(Outcome done) override;
    void pauseOrResume() override { recordingShortcut(1); }
    void stop(Outcome done) override;

    const std::optional<RecordOptions>& lastOptions() const { return lastOptions_; }
    Recorder& recorder() const { return recorder_; }
    // The recorder's state and clock as signals, for every view that follows them.
    RecorderSignals& recorderSignals() { return signals_; }
    bool hasControls() const { return controls_ != nullptr; }
    // Hides one of our windows before a capture that cannot leave them out looks at the screen:
    // see-through first, so the desktop's closing animation shows nothing of it either.
    void hideForCapture(QWidget& window) const;

private:
    Task<void> recordTask(RecordOptions options, Recorder::MissingDisplay missing);
    Task<void> stopTask();
    Task<void> restartTask(RecordOptions options);
    Task<void> discardTask();
    Task<void> callOffTask(std::function<void()> ended);
    Task<void> screenshotTask(RecordOptions::Source source);
    Task<void> permissionsTask();
    void finishedRecording(std::exception_ptr error);
    void closeControls();
    void showWindow();
    // The new-recording sheet over the library; false when the open take's edits couldn't be
    // saved, and the editor stays.
    bool openSetupSheet();
    static bool isAreaDisplayGone(std::exception_ptr error);
    void hideWindow();
    void activate();
    void fail(std::exception_ptr error);
    void automationEnded(const std::shared_ptr<Flag>& cancel);
    // A start asked for while the last recording was still being saved runs once it is.
    void startQueued();
    // Tells everyone waiting in `waiting` how it ended.
    static void tell(std::vector<Outcome>& waiting, const std::optional<std::string>& failure);
    void tellFailure(std::exception_ptr error);

    AppState& app_;
    Recorder& recorder_;
    Services services_;
    RecorderSignals signals_;
    std::unique_ptr<RecordingControls> controls_;
    std::optional<RecordOptions> lastOptions_;
    // The cancel flags of the automations running now, and who waits for them all to end.
    std::vector<std::shared_ptr<Flag>> automations_;
    std::vector<std::function<void()>> automationsEnded_;
    std::optional<RecordOptions> queued_; // record() while finishing
    bool queuedShortcut_ = false;         // the start shortcut while finishing
    std::uint32_t requestTime_ = 0;
    // Who waits to hear how the next start, or the running stop, ends.
    std::vector<Outcome> starting_;
    std::vector<Outcome> stopping_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo::ui
