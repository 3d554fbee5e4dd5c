#include "ui/shell/window_app.h"

#include "app/take_media.h"
#include "capture/camera_recorder.h"
#include "capture/recorder.h"
#include "model/velmo_error.h"
#include "platform/capture_backends.h"
#include "platform/clock.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/screen_saver_power.h"
#include "platform/file_manager.h"
#include "platform/free_space.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/setup_checks.h"
#include "ui/kit/activation.h"
#include "ui/kit/app_mark.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/theme.h"
#include "ui/recording/area_picker.h"
#include "ui/recording/capture_setup.h"
#include "ui/recording/permissions_sheet.h"
#include "ui/shell/app_menus.h"
#include "ui/shell/app_state.h"
#include "ui/shell/global_shortcuts.h"
#include "ui/shell/main_window.h"
#include "ui/shell/qt_main_loop.h"
#include "ui/shell/quit_flow.h"
#include "ui/shell/recording_actions.h"
#include "ui/shell/recording_links.h"
#include "ui/shell/recording_services.h"
#include "ui/shell/single_instance.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace velmo::ui {

namespace {

std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// How long X needs to take a hidden window off the screen and let the windows beneath repaint.
constexpr double kSettleSeconds = 0.35;

// The recorder and the desktop services it records from. Absent parts mean this desktop
// offers no capture (no X display behind a platform the user chose).
struct RecordingEngine {
    CaptureBackends backends;
    ScreenSaverPower power;
    std::unique_ptr<Recorder> recorder;

    RecordingEngine(MainLoop& loop, Settings& settings, const std::filesystem::path& library) {
        backends = CaptureBackends::make(loop, settings);
        recorder = std::make_unique<Recorder>(
            Recorder::Services{loop, Clock::monotonic(), settings, *backends.screen,
                               *backends.audio, *backends.cameras, *backends.input, power, library,
                               CameraRecorder::factory(*backends.cameraCapture, Clock::monotonic()),
                               nullptr, nullptr, kSettleSeconds});
    }
    ~RecordingEngine() { recorder.reset(); }
};

CaptureSetup::Services captureSetupServices(AppState& app, RecordingEngine* engine,
                                            std::shared_ptr<SetupChecks> checks) {
    CaptureSetup::Services s;
    s.checks = std::move(checks);
    s.freeSpace = [library = app.library()] { return availableBytes(library); };
    if (engine)
        s.makeMonitor = [engine, &loop = app.loop()] {
            return std::make_unique<setup::InputMonitor>(setup::InputMonitor::Services{
                loop, *engine->backends.meters, *engine->backends.cameraCapture, nullptr});
        };
    s.pickArea = [](const std::string& screenName, std::optional<Rect> start,
                    std::function<void(std::optional<Rect>)> done) {
        QScreen* screen = QGuiApplication::primaryScreen();
        for (auto* candidate : QGuiApplication::screens())
            if (candidate->name().toStdString() == screenName) screen = candidate;
        AreaPicker::pick(screen, start, std::move(done));
    };
    return s;
}

} // namespace

const char* noDisplayMessage() {
    return "The Brisora Recorder window needs an X11 desktop session, and no display was found.\n"
           "Start it from your desktop, or use the command line: velmo --cli help";
}

int runWindowApp(int argc, char** argv) {
    const auto request = LaunchRequest::parse(argc, argv);
    if (request.usage) {
        std::fprintf(stderr, "velmo: %s\n", request.usage->c_str());
        return 2;
    }
    // Qt on xcb unless the user chose a platform; without an X server Qt would abort instead.
    if (envText("QT_QPA_PLATFORM").empty()) {
        if (!x11DisplayReachable()) {
            std::fprintf(stderr, "%s\n", noDisplayMessage());
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // A second velmo hands its request to the first and ends.
    int handedOver = 0;
    auto instance = SingleInstance::claim(request, handedOver);
    if (!instance) return handedOver;
    std::error_code noPath;
    installDesktopEntry(std::filesystem::read_symlink("/proc/self/exe", noPath));

    QApplication::setApplicationName(QStringLiteral("velmo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brisora Recorder"));
    QApplication::setDesktopFileName(QStringLiteral("velmo"));
    QApplication application(argc, argv);
    Theme::apply(application, Theme::desktopAppearance(QApplication::palette()));
    application.setWindowIcon(appMarkIcon());
    application.setQuitOnLastWindowClosed(false);
    PanelFrame::setTranslucencyAvailable(false);

    QtMainLoop loop;
    Settings& settings = Settings::standard();
    const auto library = paths::libraryDir();

    std::unique_ptr<RecordingEngine> engine;
    try {
        engine = std::make_unique<RecordingEngine>(loop, settings, library);
    } catch (const std::exception& e) {
        syslog::error("app", std::string("Recording is unavailable: ") + e.what());
    }

    AppState app(AppState::Services{loop, settings, library,
                                    engine ? engine->recorder.get() : nullptr, movieProbe(),
                                    Recorder::initialEdit, nullptr});
    std::shared_ptr<SetupChecks> checks = SetupChecks::system(settings);

    WindowAreas areas;
    areas.checks = checks;
    areas.permissions = [checks](AppState& state) -> QDialog* {
        return new PermissionsSheet(state, checks);
    };
    MainWindow window(app, std::move(areas));
    QuitFlow quit(app);
    std::unique_ptr<RecordingActions> recording;
    if (auto* recorder = app.recorder())
        recording = std::make_unique<RecordingActions>(app, *recorder,
                                                       standardRecordingServices(app, window));
    if (recording)
        presentCaptureSetup(window, app, *recording,
                            captureSetupServices(app, engine.get(), checks));
    MenuActions menuActions{{}, {}, revealInFileManager};
    if (recording)
        menuActions.recordingShortcut = [&recording](int id) { recording->recordingShortcut(id); };
    AppMenus menus(window, app, quit, std::move(menuActions));
    // No tray icon yet to reach a hidden window again: closing it quits.
    window.onCloseRequest = [&quit] { quit.requestQuit(); };
    RecordingLinks links(app, recording.get());
    GlobalShortcuts shortcuts(loop, [&recording](std::uint32_t id) {
        if (recording) recording->recordingShortcut(static_cast<int>(id));
    });
    if (shortcuts.available() && shortcuts.registered() < 3)
        app.setNotice(std::string(GlobalShortcuts::conflictNotice()));
    window.show();
    instance->deliverTo(&window, [&window, &links](const std::string& message) {
        if (message == InstanceLink::activateMessage())
            activate(window);
        else if (auto link = InstanceLink::linkOf(message))
            links.handle(*link);
    });

    int status = application.exec();
    instance->stopDelivering();
    // The pool may still be adding up sizes or recovering takes for the state going away.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}

} // namespace velmo::ui
