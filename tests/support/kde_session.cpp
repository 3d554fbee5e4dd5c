/*
 * Brings up a private KDE desktop step by step and runs programs on it. start() checks that
 * everything needed is installed, then starts the buses and sound, KWin, the KDE part of the
 * portal and the portal itself, each waited for before the next. KWin's display and authority file
 * come back through a small file and then go into env(), which the portal programs, launch() and
 * movePointer() all use. The DesktopProcesses object owns the folder, the run folder and the
 * processes, so every later call goes through it.
 */
#include "support/kde_session.h"

#include "support/daemon_wait.h"
#include "test_paths.h"

#include <sstream>
#include <stdexcept>

namespace velmo::test {
namespace {

const std::filesystem::path kKWin = "/usr/bin/kwin_wayland";
const std::filesystem::path kPortal = "/usr/libexec/xdg-desktop-portal";
const std::filesystem::path kPortalKde = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
// The QML modules the KDE portal's share dialog is made of: without them it cannot show the
// dialog and declines every screen cast.
const std::filesystem::path kDialogModules = "/usr/lib/x86_64-linux-gnu/qt5/qml/org/kde";
const std::filesystem::path kPython = "/usr/bin/python3";
const std::filesystem::path kAtspi = "/usr/lib/python3/dist-packages/pyatspi";
const std::filesystem::path kAtspiBus = "/usr/libexec/at-spi-bus-launcher";
// The socket name is given to KWin, looked for in the run folder as a sign of readiness, and
// handed to clients as WAYLAND_DISPLAY, so all three must agree.
const char* kWaylandName = "velmo-kde";

} // namespace

std::unique_ptr<KdeSession> KdeSession::start(std::string& skipReason, const Options& options) {
    // An empty reason means that nothing is missing. Nothing has been started yet, so a skip
    // leaves no process or folder to clear up.
    skipReason = DesktopProcesses::missing(
        {{"Xwayland", "xwayland"},
         {"dbus-daemon", "dbus"},
         {"pipewire", "pipewire"},
         {"wireplumber", "wireplumber"},
         {"xdotool", "xdotool"}},
        {{kKWin, "kwin-wayland"},
         {kPortal, "xdg-desktop-portal"},
         {kPortalKde, "xdg-desktop-portal-kde"},
         {(kDialogModules / "taskmanager").string(), "plasma-workspace"},
         {(kDialogModules / "kirigami.2").string(), "qml-module-org-kde-kirigami2"},
         {(kDialogModules / "pipewire").string(), "qml-module-org-kde-pipewire"},
         {"/usr/lib/x86_64-linux-gnu/qt5/qml/QtQuick/Layouts", "qml-module-qtquick-layouts"},
         {"/usr/lib/x86_64-linux-gnu/qt5/qml/QtQuick/Controls.2", "qml-module-qtquick-controls2"},
         {"/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms/libqwayland-generic.so", "qtwayland5"},
         {kAtspi, "python3-pyatspi"},
         {kAtspiBus, "at-spi2-core"}});
    // The helper's path is set when the tests are built, and an empty one means there is no
    // helper. It is looked at only when all else is there, so that a missing package is named
    // first.
    if (skipReason.empty() && std::string(KDE_FAKE_INPUT).empty())
        skipReason = "kde_fake_input was not built (the plasma-wayland-protocols package; "
                     "scripts/deps.sh --test installs it)";
    if (!skipReason.empty()) return nullptr;

    // The constructor is private, which rules out make_unique. From here on a throw destroys the
    // session, and with it the desktop started so far.
    std::unique_ptr<KdeSession> s(new KdeSession);
    s->desktop_ = std::make_unique<DesktopProcesses>("KDE");
    auto& desktop = *s->desktop_;
    const auto dir = desktop.folder();
    // The buses come first: the readiness checks below ask for names owned on a bus, and the
    // clients get the bus addresses in their environment.
    desktop.startBusesAndSound();

    // KWin's binary carries a file capability (to raise its own priority), and exec refuses it
    // where that capability is outside the bounding set, as in containers: a plain copy runs.
    std::filesystem::create_directories(dir / "bin");
    const auto kwin = dir / "bin" / "kwin_wayland";
    std::filesystem::copy_file(kKWin, kwin);
    // KWin starts the program given after its options once XWayland runs, with the display in
    // its environment: it writes them down for the test.
    const auto x11 = dir / "x11";
    // The line is written to x11.new and then renamed, so the check for x11 below can't see the
    // file before the display and authority are in it.
    const std::string sayDisplay = "/bin/sh -c 'echo \"$DISPLAY $XAUTHORITY\" > " + x11.string() +
                                   ".new && mv " + x11.string() + ".new " + x11.string() + "'";
    desktop.start(
        {kwin.string(), "--virtual", "--xwayland", "--socket", kWaylandName, "--width",
         std::to_string(options.width), "--height", std::to_string(options.height),
         "--no-lockscreen", "--no-kactivities", sayDisplay},
        "kwin",
        // The fake input is kept for trusted programs: the test's helper is one.
        {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "QT_LOGGING_RULES=kwin_screencast.debug=true"},
        [&] {
            // All three are needed: the file gives the X11 display, the bus name shows that KWin
            // answers on D-Bus, and the socket lets Wayland clients connect.
            return std::filesystem::exists(x11) && desktop.owned("org.kde.KWin") &&
                   std::filesystem::exists(desktop.run() / kWaylandName);
        },
        std::chrono::minutes(2));
    std::istringstream words(readLog(x11));
    // The file holds two words, such as ":1 /path/to/authority". With no XWayland display the
    // first is missing and the start fails here, not later in some X11 client.
    words >> s->x11Display_ >> s->xauthority_;
    if (s->x11Display_.empty()) throw std::runtime_error("KWin started without XWayland");

    // The portal and its KDE part, a Qt program on Wayland whose dialogs the test reads through
    // the accessibility tree.
    auto client = s->env();
    for (const char* e :
         {"QT_QPA_PLATFORM=wayland", "QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"})
        client.push_back(e);
    // The KDE part owns its name before the portal starts, so the portal finds it already running.
    // Both get the client environment with the three Qt entries added, though only the KDE part is
    // a Qt program.
    desktop.start({kPortalKde.string()}, "portal-kde", client,
                  [&] { return desktop.owned("org.freedesktop.impl.portal.desktop.kde"); });
    desktop.start({kPortal.string(), "--verbose"}, "portal", client,
                  [&] { return desktop.owned("org.freedesktop.portal.Desktop"); });
    return s;
}

// Holds good only once start() has read x11Display_ and xauthority_. Both bus addresses point into
// the run folder, which keeps clients off the buses of the machine's own session.
std::vector<std::string> KdeSession::env() const {
    auto run = desktop_->run();
    return {"XDG_RUNTIME_DIR=" + run.string(),
            std::string("WAYLAND_DISPLAY=") + kWaylandName,
            "DISPLAY=" + x11Display_,
            "XAUTHORITY=" + xauthority_,
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run / "bus").string(),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (run / "system").string(),
            "XDG_SESSION_TYPE=wayland",
            "XDG_CURRENT_DESKTOP=KDE"};
}

std::unique_ptr<ChildProcess> KdeSession::launch(const std::vector<std::string>& argv,
                                                 const std::string& logName) const {
    return std::make_unique<ChildProcess>(argv,
                                          ChildProcess::Options{env(), folder() / logName, {}});
}

std::unique_ptr<ChildProcess> KdeSession::answerShareDialog(Answer answer,
                                                            const std::string& entry) const {
    // The script takes its arguments by position: the mode, the fake input helper, KWin's log, the
    // answer and, last, the entry. The entry is left out when empty, which leaves the choice to
    // the script.
    std::vector<std::string> argv{kPython.string(),
                                  VELMO_SOURCE_DIR "/tests/support/share_dialog.py",
                                  "--kde",
                                  KDE_FAKE_INPUT,
                                  (folder() / "kwin.log").string(),
                                  answer == Answer::share ? "share" : "cancel"};
    if (!entry.empty()) argv.push_back(entry);
    return launch(argv, "share-dialog.log");
}

void KdeSession::movePointer(double x, double y) {
    // Waits for the helper to end, so a failure is thrown here with the helper's own output.
    // to_string writes six decimals: 12.5 is passed as "12.500000".
    auto r = runCapturing({KDE_FAKE_INPUT, "move", std::to_string(x), std::to_string(y)}, env());
    if (r.status != 0) throw std::runtime_error("KWin did not move the pointer: " + r.output);
}

std::string KdeSession::logs() const {
    // These are the log names given to start() and answerShareDialog(). A program run through
    // launch() under another name isn't included.
    return readLogs(folder(),
                    {"kwin", "pipewire", "wireplumber", "portal-kde", "portal", "share-dialog"});
}

KdeSession::~KdeSession() = default;

} // namespace velmo::test
