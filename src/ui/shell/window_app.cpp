#include "ui/shell/window_app.h"

#include "app/cli.h"
#include "app/take_media.h"
#include "capture/camera_recorder.h"
#include "capture/recorder.h"
#include "model/velmo_error.h"
#include "platform/capture/capture_backends.h"
#include "platform/capture/setup_checks.h"
#include "platform/desktop/desktop_entry.h"
#include "platform/desktop/desktop_windows.h"
#include "platform/desktop/file_chooser_portal.h"
#include "platform/desktop/file_manager.h"
#include "platform/desktop/font_config.h"
#include "platform/desktop/screen_saver_power.h"
#include "platform/files/free_space.h"
#include "platform/files/paths.h"
#include "platform/files/settings.h"
#include "platform/process/clock.h"
#include "platform/process/log.h"
#include "ui/captions/metadata_sheet.h"
#include "ui/captions/notes_assistant.h"
#include "ui/editor/editor_opener.h"
#include "ui/editor/editor_window.h"
#include "ui/editor/export_sheet.h"
#include "ui/inspector/inspector_panel.h"
#include "ui/kit/activation.h"
#include "ui/kit/app_mark.h"
#include "ui/kit/desktop_theme.h"
#include "ui/kit/file_manager_opener.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/sheet.h"
#include "ui/kit/theme.h"
#include "ui/kit/window_place.h"
#include "ui/library/file_chooser.h"
#include "ui/library/home_view.h"
#include "ui/library/sequence_sheet.h"
#include "ui/library/settings_window.h"
#include "ui/library/take_actions.h"
#include "ui/recording/area_picker.h"
#include "ui/recording/capture_setup.h"
#include "ui/recording/permissions_sheet.h"
#include "ui/recording/recording_panel.h"
#include "ui/shell/app_menus.h"
#include "ui/shell/app_state.h"
#include "ui/shell/app_tray.h"
#include "ui/shell/global_shortcuts.h"
#include "ui/shell/interface_language.h"
#include "ui/shell/main_window.h"
#include "ui/shell/model_editor.h"
#include "ui/shell/qt_main_loop.h"
#include "ui/shell/quit_flow.h"
#include "ui/shell/recording_actions.h"
#include "ui/shell/recording_links.h"
#include "ui/shell/recording_services.h"
#include "ui/shell/settings_watch.h"
#include "ui/shell/single_instance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <vector>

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
        Recorder::Services services{
            loop,
            Clock::monotonic(),
            settings,
            *backends.screen,
            *backends.audio,
            *backends.cameras,
            *backends.input,
            power,
            library,
            CameraRecorder::factory(*backends.cameraCapture, Clock::monotonic()),
            nullptr,
            nullptr,
            kSettleSeconds};
        // Our windows leave a capture that shows them once the window manager has let go of
        // them; it handles this connection's requests in order.
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            services.windowsGone = [connection = x11->connection()]() -> std::optional<HostTime> {
                if (!awaitWindowManager(connection)) return std::nullopt;
                return Clock::monotonic().now();
            };
        recorder = std::make_unique<Recorder>(std::move(services));
    }
    ~RecordingEngine() { recorder.reset(); }
};

// The settings window with this program's services; it goes away when closed, so the next one
// reads every value afresh.
SettingsWindow* makeSettingsWindow(AppState& app, std::shared_ptr<SetupChecks> checks,
                                   QWidget& mainWindow) {
    SettingsWindow::Services s{app.settings()};
    s.installCli = [] { return CLI::install(); };
    s.choose = [&mainWindow](bool folders, Chosen chosen) {
        chooseItem(&mainWindow, folders, std::move(chosen));
    };
    s.screenAccess = [checks] { return checks->probe().screen.access; };
    s.library = app.library();
    s.openFolder = folderOpener(&mainWindow);
    s.looksFolder = paths::dataDir();
    for (const auto& language : QLocale::system().uiLanguages())
        s.systemLanguages.push_back(language.toStdString());
    s.registerLinkHandler = [] {
        std::error_code noPath;
        if (!installDesktopEntry(std::filesystem::read_symlink("/proc/self/exe", noPath)))
            syslog::error("app", "Couldn't register the handler of velmo:// links.");
    };
    s.relaunch = [&app] {
        auto* recorder = app.recorder();
        if (!recorder) return;
        try {
            recorder->relaunch(
                [&app] {
                    auto editor = app.screen().editor;
                    if (editor && !editor->flushEdits())
                        throw VelmoError(
                            editor->saveError().value_or(textKey("Couldn't save edits.")));
                },
                [](int status) { QCoreApplication::exit(status); });
        } catch (const VelmoError& e) {
            app.setError(std::string(e.what()));
        }
    };
    s.checkPermissions = [&app, &mainWindow] {
        app.setShowPermissions(true);
        mainWindow.show();
        mainWindow.raise();
        mainWindow.activateWindow();
    };
    auto* window = new SettingsWindow(std::move(s));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_AlwaysShowToolTips);
    keepWindowPlace(*window, app.settings(), "settings", &mainWindow);
    return window;
}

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
    s.pickArea = [](const std::string& screenName, std::optional<Rect> start, QImage picture,
                    std::function<void(std::optional<Rect>)> done) {
        QScreen* screen = QGuiApplication::primaryScreen();
        for (auto* candidate : QGuiApplication::screens())
            if (candidate->name().toStdString() == screenName) screen = candidate;
        QPointer<AreaPicker> picker =
            AreaPicker::pick(screen, start, std::move(done), std::move(picture));
        return std::function<void(const QImage&)>([picker](const QImage& image) {
            if (picker) picker->showPicture(image);
        });
    };
    return s;
}

// Qt's arguments: the desktop's own file chooser (through the portal) when this session offers
// one and the user chose no platform theme; Qt's own dialog otherwise. Decided from files only,
// as a D-Bus question here would hold up every start.
std::vector<char*> toolkitArguments(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char option[] = "-platformtheme";
    static char portal[] = "xdgdesktopportal";
    auto pluginInstalled = [] {
        std::error_code ec;
        return std::filesystem::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() +
                                           "/platformthemes/libqxdgdesktopportal.so",
                                       ec);
    };
    if (envText("QT_QPA_PLATFORMTHEME").empty() && desktopOffersPortalFileChooser() &&
        pluginInstalled()) {
        args.push_back(option);
        args.push_back(portal);
    }
    args.push_back(nullptr);
    return args;
}

// Where the instance folder can't be used, a window could neither be reached by links, a
// second velmo and `velmo record`, nor keep another copy from starting: the user is told why in
// an alert, and nothing else runs. Returns the exit status once the alert is closed.
int cannotRun(const std::string& why) {
    const QString text =
        i18n("%1 Brisora Recorder needs this folder to run only once and to take links, so it "
             "didn't start. Remove the folder, or have its owner remove it, then start Brisora "
             "Recorder again.")
            .arg(QString::fromStdString(why));
    std::fprintf(stderr, "velmo: %s\n", text.toStdString().c_str());
    auto* alert = makeAlert(nullptr, i18n("Brisora Recorder can't start"), text);
    alert->addButton(QMessageBox::Ok);
    openSheet(nullptr, alert, [] { QCoreApplication::exit(1); });
    activate(*alert);
    return QApplication::exec();
}

} // namespace

const char* noDisplayMessage(bool waylandDesktop) {
    // On a Wayland desktop the window is an X11 client of XWayland.
    if (waylandDesktop)
        return untranslated(
            "The Brisora Recorder window needs XWayland on a Wayland desktop, and no X display "
            "was found.\n"
            "Install XWayland (Debian's xwayland package) and let your desktop start it, or "
            "use the command line: velmo --cli help");
    return untranslated(
        "The Brisora Recorder window needs an X11 desktop session, and no display was found.\n"
        "Start it from your desktop, or use the command line: velmo --cli help");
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
            const bool wayland =
                !envText("WAYLAND_DISPLAY").empty() || envText("XDG_SESSION_TYPE") == "wayland";
            std::fprintf(stderr, "%s\n", noDisplayMessage(wayland));
            return 1;
        }
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // A second velmo hands its request to the first and ends.
    int handedOver = 0;
    std::unique_ptr<SingleInstance> instance;
    bool unusable = false;
    try {
        instance = SingleInstance::claim(request, handedOver);
    } catch (const VelmoError&) {
        unusable = true;
    }
    if (!instance && !unusable) return handedOver;
    // The font configuration is read while Qt connects to the display, and the font list after
    // it while the rest of the start goes on: the first window's text needs both. Qt takes a
    // desktop's launch token out of the environment as it connects, and a reading of the
    // environment meanwhile may miss a variable: with a token, the configuration comes after.
    std::shared_future<void> fontConfig;
    if (envText("DESKTOP_STARTUP_ID").empty()) fontConfig = readFontConfigAhead();
    std::error_code noPath;
    installDesktopEntry(std::filesystem::read_symlink("/proc/self/exe", noPath));

    QApplication::setApplicationName(QStringLiteral("velmo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brisora Recorder"));
    QApplication::setDesktopFileName(QStringLiteral("velmo"));
    auto toolkitArgs = toolkitArguments(argc, argv);
    int toolkitArgc = static_cast<int>(toolkitArgs.size()) - 1;
    QApplication application(toolkitArgc, toolkitArgs.data());
    installInterfaceLanguage(Settings::standard(), application);
    if (unusable) {
        // Asked again now that the texts can be told in the user's language.
        try {
            instance = SingleInstance::claim(request, handedOver);
        } catch (const VelmoError& e) {
            return cannotRun(e.what());
        }
        if (!instance) return handedOver;
    }
    if (!fontConfig.valid()) fontConfig = readFontConfigAhead();
    QThreadPool::globalInstance()->start([fontConfig] {
        fontConfig.wait();
        QFontDatabase::families();
    });
    paintAppMarkAhead();
    DesktopTheme theme(application);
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

    EditorOpener editors(app, loop);
    TakeActions takes(
        app, TakeActions::Services{
                 [&editors](Project::Ptr take, TakeActions::Opened done) {
                     editors.open(std::move(take), std::move(done));
                 },
                 [&app](Chosen chosen) { chooseMovieFile(app.window(), std::move(chosen)); },
                 {},
                 {}});

    // Made once the window is up; the sheets ask it when they open.
    std::unique_ptr<GlobalShortcuts> shortcuts;
    auto shortcutsRefused = [&shortcuts] { return shortcuts && shortcuts->refusedByDesktop(); };

    WindowAreas areas;
    areas.checks = checks;
    areas.home = [&takes](AppState& state) -> QWidget* {
        HomeView::Services services;
        services.reveal = revealer(state.window());
        services.openFolder = folderOpener(state.window());
        services.sequenceSheet = [&takes, &state](const Project::Ptr& sequence) -> QDialog* {
            SequenceSheet::Services sheet;
            sheet.chooseMovie = [&state](Chosen chosen) {
                chooseMovieFile(state.window(), std::move(chosen));
            };
            return new SequenceSheet(takes, sequence, std::move(sheet));
        };
        services.notesSheet = [](AppState& shown) -> QDialog* {
            return new NotesAssistant(shown.settings());
        };
        return new HomeView(state, takes, std::move(services));
    };
    areas.editor = [](AppState& state, const std::shared_ptr<OpenEditor>& open) -> QWidget* {
        auto model = std::dynamic_pointer_cast<ModelEditor>(open);
        if (!model) return new QWidget;
        EditorWindow::Services services;
        services.transport.chooseSound = [&state](Chosen chosen) {
            chooseAudioFile(state.window(), i18n("Sound at Playhead"), std::move(chosen));
        };
        services.inspector = [&state](const EditorWindow::Model& m) -> QWidget* {
            return new InspectorPanel(m, InspectorServices{state.settings(), paths::dataDir()});
        };
        services.exportSheet = [&state](const EditorWindow::Model& m) -> QDialog* {
            return new ExportSheet(m, state.settings(), {});
        };
        services.metadataSheet = [](const EditorWindow::Model& m) -> QDialog* {
            return new MetadataSheet(m);
        };
        services.poster = model->takePoster();
        return new EditorWindow(state, model->model(), std::move(services));
    };
    areas.permissions = [checks, shortcutsRefused](AppState& state) -> QDialog* {
        return new PermissionsSheet(state, checks, shortcutsRefused);
    };
    application.setWindowIcon(appMarkIcon());
    fontConfig.wait();
    MainWindow window(app, std::move(areas));
    keepWindowPlace(window, settings, "main");
    QuitFlow quit(app);
    QPointer<SettingsWindow> settingsWindow;
    auto showSettings = [&] {
        if (!settingsWindow) settingsWindow = makeSettingsWindow(app, checks, window);
        settingsWindow->show();
        settingsWindow->raise();
        settingsWindow->activateWindow();
    };
    // Only the recording controls place windows; they connect once the window is up.
    std::unique_ptr<DesktopWindows> desktopWindows;
    std::unique_ptr<RecordingActions> recording;
    if (auto* recorder = app.recorder()) {
        auto services = standardRecordingServices(app, window);
        services.open = [&takes](const Project::Ptr& take) { takes.open(take); };
        services.makeControls = [&loop, &settings, &recording,
                                 &desktopWindows](Recorder& target, RecordingControlCalls calls) {
            RecordingPanel::Services panel{loop, settings, recording->recorderSignals()};
            panel.translucent = desktopWindows && desktopWindows->compositing();
            if (desktopWindows)
                panel.onAllDesktops = [&desktopWindows](QWidget& w) {
                    desktopWindows->showOnAllDesktops(w.winId());
                };
            if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
                panel.startMove = [connection = x11->connection()](QWidget& w, QPoint at) {
                    return startWindowMove(connection, w.winId(), at.x(), at.y());
                };
            return std::make_unique<RecordingPanel>(target, std::move(calls), std::move(panel));
        };
        recording = std::make_unique<RecordingActions>(app, *recorder, std::move(services));
    }
    // A velmo started now waits for this one to end and takes its place.
    quit.leaving = [&instance] { instance->stopDelivering(); };
    quit.finishWork = [&recording](std::function<void()> then) {
        if (!recording) {
            then();
            return;
        }
        // A start still being prepared leaves no folder behind, and its sender hears why.
        recording->callOffStart([&recording, then = std::move(then)]() mutable {
            recording->endAutomation(std::move(then));
        });
    };
    if (recording) {
        auto setup = captureSetupServices(app, engine.get(), checks);
        setup.shortcutsRefused = shortcutsRefused;
        presentCaptureSetup(window, app, *recording, std::move(setup));
    }
    MenuActions menuActions{[&takes] { takes.importVideo(); }, {}, revealer(&window), showSettings};
    if (recording)
        menuActions.recordingShortcut = [&recording](int id) {
            recording->setRequestTime(0);
            recording->recordingShortcut(id);
        };
    AppMenus menus(window, app, quit, std::move(menuActions));
    RecordingLinks links(app, recording.get());
    SettingsWatch settingsWatch(app.settings());
    window.show();
    // What the first window doesn't show comes after it is on the screen. Closing the window
    // keeps the program (shortcuts, links) running; the tray or a second velmo brings it back.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        try {
            desktopWindows = DesktopWindows::x11();
        } catch (const std::exception& e) {
            syslog::error("app", std::string("Window placement is limited: ") + e.what());
        }
    }
    AppTray tray(
        window, [&window] { activate(window); }, [&quit] { quit.requestQuit(); });
    window.onCloseRequest = [&tray] { tray.windowClosed(); };
    shortcuts =
        std::make_unique<GlobalShortcuts>(loop, [&recording](std::uint32_t id, std::uint32_t time) {
            if (!recording) return;
            recording->setRequestTime(time);
            recording->recordingShortcut(static_cast<int>(id));
        });
    if (shortcuts->available() && shortcuts->registered() < 3)
        app.setNotice(GlobalShortcuts::conflictNotice(), localized("Recording shortcut in use"));
    instance->deliverTo(
        &window, [&window, &links, &recording, &app](const std::string& message,
                                                     const InstanceLink::Outcome& outcome) {
            // Asked from outside X: the request's time is the server's now.
            const std::uint32_t time =
                QGuiApplication::platformName() == QLatin1String("xcb") ? serverTime() : 0;
            if (message == InstanceLink::activateMessage()) activate(window, time);
            auto link = InstanceLink::linkOf(message);
            if (!link) return InstanceLink::Verdict{};
            if (recording) recording->setRequestTime(time);
            auto verdict = links.handle(*link, outcome);
            // The notice of a refused link comes forward to be read.
            if (verdict.refusal && app.notice()) activate(window, time);
            return verdict;
        });

    int status = application.exec();
    // The keys go before the recording they reach.
    shortcuts.reset();
    // The open take goes while the services it reports to are still here.
    app.setScreen({});
    delete settingsWindow.data();
    instance->stopDelivering();
    // The pool may still be adding up sizes or recovering takes for the state going away.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}

} // namespace velmo::ui
