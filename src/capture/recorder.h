#pragma once

// The recording engine: one Recorder for the life of the application, driven from the main
// thread. A recording goes idle → preparing → (countdown) → recording ⇄ paused → finishing →
// idle; stop() turns it into a saved take, discard() and capture failures tear it down.
//
// Threads: every member is used on the main thread only; the loop's timers fire there. The
// sink's timing is read under the sink's own lock. Each preparation owns its resources in a
// Session, so a cancelled preparation unwinds its own stream, writer and folder and never
// touches a newer one.

#include "capture/camera_recording.h"
#include "capture/capture_sink.h"
#include "capture/record_options.h"
#include "capture/recording_clock.h"
#include "capture/screen_watch.h"
#include "model/cancelled.h"
#include "model/edit.h"
#include "model/project.h"
#include "model/recording.h"
#include "model/style.h"
#include "model/velmo_error.h"
#include "platform/capture/camera.h"
#include "platform/capture/input_monitor.h"
#include "platform/capture/screen_stream.h"
#include "platform/desktop/power.h"
#include "platform/files/settings.h"
#include "platform/process/clock.h"
#include "platform/process/main_loop.h"
#include "platform/process/task.h"
#include "platform/sound/audio_source.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo {

class Recorder {
public:
    struct State {
        enum class Kind { countdown, idle, preparing, recording, paused, finishing };
        Kind kind = Kind::idle;
        int count = 0; // seconds left, countdown only

        static State countdownOf(int n) { return {Kind::countdown, n}; }
        bool operator==(const State& o) const {
            return kind == o.kind && (kind != Kind::countdown || count == o.count);
        }
        bool is(Kind k) const { return kind == k; }
    };

    // What the recorder works with; the application passes the real backends, tests fakes.
    struct Services {
        MainLoop& loop;
        const Clock& clock;
        Settings& settings;
        ScreenCapture& screen;
        AudioSources& audio;
        Cameras& cameras;
        InputMonitor& input;
        Power& power;
        std::filesystem::path library; // where new take folders go
        // Camera recorder factory; throws VelmoError when the camera cannot start.
        std::function<std::unique_ptr<CameraRecording>(const CameraRequest&)> makeCamera;
        // Media permission (microphone, camera); answers granted when absent.
        std::function<bool(bool video)> allowed;
        // Test seam for the folder step of preparation; Project::newFolder when absent.
        std::function<std::filesystem::path(const std::filesystem::path& library)> newFolder;
        // Seconds to wait before the writer arms, so windows that were just hidden (the
        // application's own, the countdown) are off the screen before the first frame.
        double settle = 0;
        // Bytes free on the volume of a folder; availableBytes() when absent (a test seam).
        std::function<std::optional<std::int64_t>(const std::filesystem::path&)> freeSpace;
        // Where the capture cannot leave this program's windows out: blocks until the desktop
        // has taken the windows hidden so far off the screen, and answers the host time from
        // which its pictures no longer show them (none when that cannot be learned). Called on
        // a worker before the writer arms; absent: the settle time alone.
        std::function<std::optional<HostTime>()> windowsGone;
    };

    explicit Recorder(Services services);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Observable state.
    const State& state() const { return state_; }
    std::function<void()> onStateChange;
    RecordingClock& clock() { return clock_; }
    bool cameraLost() const { return cameraLost_; }
    // What the last take that was stopped lacks, one sentence each: sound inputs that went away,
    // an end that a full disk cut off.
    const std::vector<std::string>& inputNotices() const { return inputNotices_; }
    bool cancelled() const { return cancelled_; }
    std::optional<Rect> captureFrame() const;
    std::optional<Display> captureScreen() const;
    bool isArea() const;
    CameraRecording* camera() const;
    std::optional<std::filesystem::path> folder() const;
    const std::optional<RecordOptions>& options() const { return options_; }
    const std::vector<std::string>& audioTracks() const { return audioTracks_; }

    // Called on the main thread after a capture failure has torn the recording down. A take
    // that had begun is saved as far as it got (keptTake()), or its files are kept when even
    // that fails; the error's sentence then says so.
    std::function<void(std::exception_ptr)> onFailure;
    // The look of a take saved after a failure; the default look when absent.
    std::function<Style()> keptStyle;
    // The take saved by the last failure, if any.
    const Project::Ptr& keptTake() const { return keptTake_; }

    // What a display or area take does when its display is gone: fails, or records the primary
    // display (a saved request started again after a monitor was unplugged). An area records the
    // same rectangle there when it fits, else fails with AreaDisplayGone.
    enum class MissingDisplay { fail, primary };
    class AreaDisplayGone : public VelmoError {
    public:
        AreaDisplayGone();
    };
    Task<void> prepare(RecordOptions options, MissingDisplay missing = MissingDisplay::fail);
    void cancel();
    Task<void> begin();
    void pause();
    void resume();
    Task<Project::Ptr> stop(Style defaultStyle);
    Task<void> discard(bool keepFiles);

    // The take so far, as the stop assembles it (the checkpoints hold the same).
    Recording snapshot(double duration) const;

    // The first edit of a new take: automatic zooms, crop from the system insets.
    static Edit initialEdit(const Recording& recording, const Style& style);

    // What the new-recording sheet may offer, and still pictures of a source
    // (recorder_targets.cpp). Recordable windows, sorted by application name.
    Task<std::vector<WindowInfo>> windows();
    struct AppEntry {
        std::string id; // the application's identifier, as velmo.hiddenApps stores it
        std::string name;
    };
    // Applications owning recordable windows, once each; empty when listing fails.
    Task<std::vector<AppEntry>> appsWithWindows();
    // A still of the source: full resolution, or 840 pixels wide for the sheet's preview.
    Task<ImageBuffer> capture(RecordOptions::Source source, bool full);
    // The source's picture as it changes (full resolution, or 840 pixels wide for the sheet's
    // preview), without this process's windows, while the watch lives; none where the capture
    // can't leave our windows out or the desktop would ask first.
    Task<std::unique_ptr<ScreenWatch>> watch(RecordOptions::Source source, bool full,
                                             std::function<void(const ImageBuffer&)> onPicture);
    struct Screenshot {
        ImageBuffer image;
        std::optional<Insets> insets; // a display's system insets
    };
    Task<Screenshot> screenshot(RecordOptions::Source source);
    static std::optional<Insets> insets(const Display& screen) { return screen.systemInsets; }

    // Devices, permissions and relaunch.
    static std::set<std::string> hiddenApps(const Settings& settings);
    // The pieces of a velmo.hiddenApps text: split at ",", empty ones dropped, not trimmed.
    static std::vector<std::string> hiddenAppPieces(const std::string& text);
    struct DisplayEntry {
        std::uint32_t id = 0;
        std::string name;
    };
    std::vector<DisplayEntry> displays();
    std::vector<AudioDevice> microphones();
    std::vector<CameraDevice> cameraDevices();
    // Whether recordings can leave chosen applications out (never with a root capture).
    bool canHideApps() const { return services_.screen.canExcludeApplications(); }
    // Whether the desktop lists the windows itself and asks for one as a window recording starts
    // (Wayland): window sources then carry RecordOptions::Source::kChosenByDesktop.
    bool desktopChoosesWindows() const { return services_.screen.desktopChoosesWindows(); }
    // Whether a recording or a full still of a display would have the desktop ask the user
    // first; a preview still never does (capture() refuses it then).
    ScreenAccess screenAccess() const { return services_.screen.screenAccess(); }
    // The window that asks for the next recordings (ScreenCapture::setDialogParent).
    void setDialogParent(const std::string& handle) { services_.screen.setDialogParent(handle); }
    // How long hidden windows take to leave the screen (see Services::settle).
    double settleTime() const { return services_.settle; }
    // Once the window manager has taken away the windows just hidden, frames and all, where that
    // can be known (Services::windowsGone); at once elsewhere.
    Task<void> windowsHidden();
    // X11 keeps no per-application record of screen access: nothing to repair.
    static void repairScreenAccess() {}
    // Saves pending edits (flushEdits throws when that fails), starts a new instance of the
    // program and ends this one. Refused with a VelmoError while a recording is set up or runs.
    void relaunch(const std::function<void()>& flushEdits,
                  const std::function<void(int)>& exitProcess);

private:
    struct Session;
    struct Target;

    void setState(State s);
    Task<void> setUp(std::shared_ptr<Session> s, RecordOptions options);
    Task<void> setUpCameraOnly(std::shared_ptr<Session> s, const RecordOptions& options);
    Target resolve(const RecordOptions::Source& source, const ShareableContent& content) const;
    // A still's stream: the source's full size in pixels, or 840 pixels wide for a preview.
    static StreamConfig stillConfig(const Target& target, bool full);
    // Resolves a source whose window the desktop's dialog lists: asks for the window first.
    Task<Target> resolveChosen(RecordOptions::Source source, ShareableContent content);
    void checkCancelled(const Session& s) const;
    // Waits in steps of 0.1 s, at most `steps` of them, until `done` holds; false if it never did.
    Task<bool> waitUntil(std::shared_ptr<Session> s, int steps, std::function<bool()> done);
    // Waits for the stream's first picture as long as the stream reads the screen, a while
    // longer than a busy machine needs; throws a sentence that says why none came.
    Task<void> waitForPicture(std::shared_ptr<Session> s);
    // Waits, a moment at most, until every sound track of the take has its first sound.
    Task<void> waitForSound(std::shared_ptr<Session> s, std::function<bool()> started);
    void createFolder(Session& s);
    Task<void> teardown(std::shared_ptr<Session> s, bool keepFiles);
    Task<void> failed(std::shared_ptr<Session> s, std::exception_ptr error);
    void reset(const std::shared_ptr<Session>& s);
    void fail(std::exception_ptr error);
    void show(double elapsed);
    void arm(Session& s, std::optional<HostTime> freshFrom = std::nullopt);
    std::optional<std::int64_t> freeSpace(const std::filesystem::path& folder) const;

    // Input tracking and checkpoints.
    void startTracking();
    void stopTracking();
    void sampleCursor();
    void noteClick();
    // Where the pointer at `p` (global points) is in the take's picture, normalised, and whether
    // it is over what the picture shows.
    struct PictureSpot {
        double x = 0, y = 0;
        bool inside = false;
    };
    PictureSpot inPicture(Point p) const;
    void tick();
    std::optional<int> shapeIndexIfChanged();
    void saveProgress(double elapsed);
    // The take so far without its growing lists (cursor, clicks, activity, keystrokes).
    Recording head(double duration) const;
    std::optional<double> takeTime() const;

    Task<Project::Ptr> stopScreenTake(std::shared_ptr<Session> s, Style style);
    Task<Project::Ptr> stopCameraTake(std::shared_ptr<Session> s, Style style);
    // Closes the movie, saves the take and lets the session go; tracking has stopped.
    Task<Project::Ptr> saveScreenTake(std::shared_ptr<Session> s, Style style);
    // Saves on a worker thread; the save's failure, or nothing.
    Task<std::exception_ptr> saveOnWorker(Project::Ptr project);

    Services services_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    State state_;
    RecordingClock clock_;
    std::unique_ptr<PowerActivity> awake_;
    bool cameraLost_ = false;
    std::vector<std::string> inputNotices_;
    Project::Ptr keptTake_;
    bool cancelled_ = false;
    std::shared_ptr<Session> session_;   // the recording being prepared or running
    std::shared_ptr<Session> unwinding_; // a cancelled preparation that has not let go yet
    std::uint64_t nextSession_ = 1;

    std::optional<Insets> osInsets_;
    std::vector<CursorSample> cursor_;
    std::vector<Click> clicks_;
    std::vector<KeyStroke> keystrokes_;
    std::vector<CursorShape> shapes_;
    std::map<std::string, int> shapeKeys_;
    std::optional<std::string> lastShape_;
    std::unique_ptr<Timer> cursorTimer_;
    std::unique_ptr<Timer> tick_;
    std::unique_ptr<EventMonitor> clickMonitor_;
    std::unique_ptr<EventMonitor> keyMonitor_;
    std::optional<Rect> trackedFrame_;
    std::uint64_t samplesTaken_ = 0;
    std::uint64_t ticksCounted_ = 0;
    std::optional<RecordOptions> options_;
    Size pixelSize_;
    std::vector<std::string> audioTracks_;
};

} // namespace velmo
