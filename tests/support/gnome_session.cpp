/*
 * Brings up gnome-shell with its portals on top of DesktopProcesses and drives it over D-Bus. What
 * the shell writes to its log decides when it is ready and which displays clients use, so env is
 * complete only after startDesktop has read that log. Pointer and keys go through one
 * remote-desktop session held in Bus, created on first use and shared by both. Teardown runs in a
 * set order, because Bus still speaks over the desktop's connection and the X lock files can be
 * judged only by the shell's process number.
 */
#include "support/gnome_session.h"

#include "support/daemon_wait.h"
#include "support/fork_reaper.h"
#include "test_paths.h"

#include <cstdlib>
#include <functional>
#include <gio/gio.h>
#include <optional>
#include <regex>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::test {
namespace {

const std::filesystem::path kPortal = "/usr/libexec/xdg-desktop-portal";
const std::filesystem::path kPortalGnome = "/usr/libexec/xdg-desktop-portal-gnome";
const std::filesystem::path kPython = "/usr/bin/python3";
const std::filesystem::path kAtspi = "/usr/lib/python3/dist-packages/pyatspi";
const std::filesystem::path kAtspiBus = "/usr/libexec/at-spi-bus-launcher";
const std::filesystem::path kX11Sockets = "/tmp/.X11-unix";

// XWayland puts its socket in the folder every X server shares; mutter refuses to start it
// unless everyone may write there, as the system's own set-up leaves it.
bool x11SocketFolderReady() {
    ::mkdir(kX11Sockets.c_str(), 01777);
    struct stat st {};
    // lstat does not follow a link, so a symbolic link at this path is refused even when it leads
    // to a folder.
    if (::lstat(kX11Sockets.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // mkdir's mode is cut by the umask, for example to 01755 under 022, so a folder just made may
    // still need the chmod below. That works only for the folder's owner or root.
    if ((st.st_mode & 01777) == 01777) return true;
    return ::chmod(kX11Sockets.c_str(), 01777) == 0;
}

// The first match of `pattern`'s group 1 in the log, or "".
std::string fromLog(const std::filesystem::path& log, const std::regex& pattern) {
    std::smatch m;
    // The match holds iterators into this string, so it has to be a named variable that outlives
    // `m`.
    auto text = readLog(log);
    return std::regex_search(text, m, pattern) ? m[1].str() : std::string();
}

} // namespace

// The calls to mutter and the shell, and the state of the remote-desktop session. It borrows the
// desktop and calls through it even while being destroyed, so it must go before the desktop does.
struct GnomeSession::Bus {
    DesktopProcesses& desktop;
    std::string remoteDesktop; // mutter's remote-desktop session, once the pointer moved
    std::string stream;        // the monitor stream its absolute motions refer to

    explicit Bus(DesktopProcesses& d) : desktop(d) {}
    ~Bus() {
        if (!remoteDesktop.empty()) call(remoteDesktop, kSession, "Stop", nullptr, nullptr);
    }

    static constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
    bool keyboardReady = false; // the remote desktop's keyboard has had its first key

    // A method call; its reply, or null with the error in `error` (when asked for).
    GVariant* call(const std::string& path, const char* interface, const char* method,
                   GVariant* arguments, std::string* error,
                   const char* destination = "org.gnome.Mutter.RemoteDesktop") {
        return desktop.call(destination, path, interface, method, arguments, error);
    }

    // The object path a call answered with, or throws.
    std::string path(GVariant* reply, const std::string& what) {
        // Takes over the reply: it is released here and the caller must not touch it again.
        if (!reply) throw std::runtime_error("mutter refused " + what);
        // "&o" lends a pointer into the reply, so the text is copied before the unref.
        const gchar* p = nullptr;
        g_variant_get(reply, "(&o)", &p);
        std::string result = p ? p : "";
        g_variant_unref(reply);
        return result;
    }

    // Three outcomes: open, closed, or no value while the shell does not answer yet. closeOverview
    // relies on telling the last two apart.
    std::optional<bool> overviewActive() {
        GVariant* reply = call("/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"), nullptr,
                               "org.gnome.Shell");
        if (!reply) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        bool active = g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
        return active;
    }

    // A failed request is dropped silently, because closeOverview asks again until the overview is
    // closed.
    void hideOverview() {
        if (GVariant* reply = call("/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Set",
                                   g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive",
                                                 g_variant_new_boolean(FALSE)),
                                   nullptr, "org.gnome.Shell"))
            g_variant_unref(reply);
    }

    // A remote-desktop session with a stream of the monitor, which absolute motions need.
    void startRemoteDesktop() {
        std::string error;
        // The steps depend on each other: this session's id ties the screen cast to it, the cast
        // yields the stream, and Start comes last, when the stream exists.
        remoteDesktop =
            path(call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                      "CreateSession", nullptr, &error),
                 "a remote-desktop session: " + error);
        GVariant* id = call(remoteDesktop, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", kSession, "SessionId"), &error);
        if (!id) throw std::runtime_error("mutter gave no remote-desktop session id: " + error);
        // Properties.Get wraps its answer in a variant, so there are two values to release. The
        // string is copied first, as it lives inside `boxed`.
        GVariant* boxed = nullptr;
        g_variant_get(id, "(v)", &boxed);
        std::string sessionId = g_variant_get_string(boxed, nullptr);
        g_variant_unref(boxed);
        g_variant_unref(id);

        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id",
                              g_variant_new_string(sessionId.c_str()));
        auto cast = path(call("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                              "CreateSession", g_variant_new("(a{sv})", &options), &error,
                              "org.gnome.Mutter.ScreenCast"),
                         "a screen-cast session: " + error);
        GVariantBuilder none;
        g_variant_builder_init(&none, G_VARIANT_TYPE_VARDICT);
        stream =
            path(call(cast, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                      g_variant_new("(sa{sv})", "", &none), &error, "org.gnome.Mutter.ScreenCast"),
                 "a monitor stream: " + error);
        GVariant* started = call(remoteDesktop, kSession, "Start", nullptr, &error);
        if (!started) throw std::runtime_error("mutter's remote desktop did not start: " + error);
        g_variant_unref(started);
    }
};

// A missing program or file gives null and a reason, for a test to skip; every other failure is
// thrown.
std::unique_ptr<GnomeSession> GnomeSession::start(std::string& skipReason, const Options& options) {
    skipReason = DesktopProcesses::missing({{"gnome-shell", "gnome-shell"},
                                            {"Xwayland", "xwayland"},
                                            {"dbus-daemon", "dbus"},
                                            {"pipewire", "pipewire"},
                                            {"wireplumber", "wireplumber"},
                                            {"xdotool", "xdotool"},
                                            {"xprop", "x11-utils"}},
                                           {{kPortal, "xdg-desktop-portal"},
                                            {kPortalGnome, "xdg-desktop-portal-gnome"},
                                            {kAtspi, "python3-pyatspi"},
                                            {kAtspiBus, "at-spi2-core"}});
    if (!skipReason.empty()) return nullptr;
    if (!x11SocketFolderReady())
        throw std::runtime_error(kX11Sockets.string() +
                                 " cannot be made writable for everyone, so XWayland can't start");

    // Now and then a headless gnome-shell stalls on its way up beside heavy parallel work: a
    // second desktop is started in its place.
    try {
        // The first desktop is torn down while its exception unwinds, before the second starts, so
        // the two never run side by side. Only a runtime_error earns the second try, and what the
        // second throws reaches the caller.
        return startDesktop(options);
    } catch (const std::runtime_error&) {
        return startDesktop(options);
    }
}

std::unique_ptr<GnomeSession> GnomeSession::startDesktop(const Options& options) {
    namespace fs = std::filesystem;
    // The constructor is private, which make_unique cannot reach. Owning the session from the
    // first step means a throw further down runs the destructor on whatever has been started, so
    // that destructor must cope with members still empty.
    std::unique_ptr<GnomeSession> s(new GnomeSession);
    s->desktop_ = std::make_unique<DesktopProcesses>("GNOME");
    auto& desktop = *s->desktop_;
    const auto dir = desktop.folder();
    const auto run = desktop.run();
    desktop.startBusesAndSound();
    s->bus_ = std::make_unique<Bus>(desktop);
    // On its way up the shell starts ibus-daemon through a fork that may hang before exec.
    s->forkReaper_ = std::make_unique<ForkReaper>("gnome-shell");
    // gnome-shell, headless: it draws in software and starts XWayland itself. It says which
    // displays it took, then that it has started up.
    auto shellLog = dir / "gnome-shell.log";
    std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    // Two minutes instead of the usual one. The log line is the signal to go on, and the displays
    // read below are taken from the same log, so they have to be in it by then. The pointer stays
    // valid while desktop_ lives.
    s->shell_ = &desktop.start(
        {"gnome-shell", "--headless", "--wayland", "--virtual-monitor", size}, "gnome-shell", {},
        [&] { return readLog(shellLog).find("GNOME Shell started at") != std::string::npos; },
        std::chrono::minutes(2));
    // From "Using public X11 display :1" this keeps ":1", as clients want it, while the loop below
    // keeps "1", as the lock and socket names in /tmp want it.
    s->x11Display_ = fromLog(shellLog, std::regex("Using public X11 display (:[0-9]+)"));
    s->shellPid_ = s->shell_->pid();
    // The shell may take two displays, one public and one for managed services. Both numbers are
    // kept for the destructor to clear up; one the log does not mention comes back empty and is
    // left out.
    for (const auto& number : {fromLog(shellLog, std::regex("public X11 display :([0-9]+)")),
                               fromLog(shellLog, std::regex("using :([0-9]+) for managed"))})
        if (!number.empty()) s->x11Numbers_.push_back(number);
    s->waylandDisplay_ = fromLog(shellLog, std::regex("Using Wayland display name '([^']+)'"));
    // The file's name has a changing ending, so it is found by its beginning. The runtime folder
    // is new for each desktop, so no other shell's file can be in it.
    for (const auto& e : fs::directory_iterator(run))
        if (e.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
            s->xauthority_ = e.path().string();
    // fromLog answers "" when nothing matched, so a change in the shell's wording ends here too,
    // with the log in the message.
    if (s->x11Display_.empty() || s->waylandDisplay_.empty() || s->xauthority_.empty())
        throw std::runtime_error("gnome-shell started without XWayland: " + readLog(shellLog));
    // The overview goes first, then the pointer moves to the middle: 640, 360 on the default 1280
    // x 720 monitor. That move also creates the remote-desktop session.
    s->closeOverview();
    // A user's pointer shows on the desktop; one that never moved shows nowhere yet.
    s->movePointer(options.width / 2.0, options.height / 2.0);

    // The portal and its GNOME part; its dialogs go where the asking window is (XWayland for an
    // "x11:" parent), else on Wayland.
    auto client = s->env();
    // The entries in `client` replace the blank DISPLAY and WAYLAND_DISPLAY of the shared
    // environment, which is possible only now that the displays are known. The GNOME part comes
    // first, so its name is already owned when the portal starts; each counts as ready once it
    // owns its bus name.
    desktop.start({kPortalGnome.string(), "--verbose"}, "portal-gnome", client,
                  [&] { return desktop.owned("org.freedesktop.impl.portal.desktop.gnome"); });
    desktop.start({kPortal.string(), "--verbose"}, "portal", client,
                  [&] { return desktop.owned("org.freedesktop.portal.Desktop"); });
    return s;
}

// The shell opens its overview once it has started; a user closes it before recording.
void GnomeSession::closeOverview() {
    auto& shell = *shell_;
    auto log = folder() / "gnome-shell.log";
    // The shell may report its start before it answers on the bus, so this first waits for any
    // answer at all.
    waitFor([&] { return bus_->overviewActive().has_value(); }, shell, log, "gnome-shell");
    waitFor(
        [&] {
            // An optional without a value is not equal to false, so a shell that fails to answer
            // does not pass for one with a closed overview. Otherwise the request is sent again at
            // each poll, in case an earlier one had no effect.
            if (bus_->overviewActive() == false) return true;
            bus_->hideOverview();
            return false;
        },
        shell, log, "gnome-shell's overview");
}

std::vector<std::string> GnomeSession::env() const {
    auto run = desktop_->run();
    // The blanks are filled by startDesktop, so before it has read the log these entries would
    // name no display.
    return {"XDG_RUNTIME_DIR=" + run.string(),
            "WAYLAND_DISPLAY=" + waylandDisplay_,
            "DISPLAY=" + x11Display_,
            "XAUTHORITY=" + xauthority_,
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run / "bus").string(),
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (run / "system").string(),
            "XDG_SESSION_TYPE=wayland",
            "XDG_CURRENT_DESKTOP=GNOME"};
}

std::unique_ptr<ChildProcess> GnomeSession::launch(const std::vector<std::string>& argv,
                                                   const std::string& logName) const {
    // The caller owns this process, unlike the daemons in desktop_. It carries the desktop's
    // XDG_RUNTIME_DIR, the entry ~DesktopProcesses searches for at the end.
    return std::make_unique<ChildProcess>(argv,
                                          ChildProcess::Options{env(), folder() / logName, {}});
}

std::unique_ptr<ChildProcess> GnomeSession::answerShareDialog(Answer answer,
                                                              const std::string& entry) const {
    // The script is run from the source tree, so that tree must be present where the tests run.
    std::vector<std::string> argv{kPython.string(),
                                  VELMO_SOURCE_DIR "/tests/support/share_dialog.py",
                                  answer == Answer::share ? "share" : "cancel"};
    // Left out rather than passed as an empty argument when any entry will do.
    if (!entry.empty()) argv.push_back(entry);
    return launch(argv, "share-dialog.log");
}

std::string GnomeSession::shareDialogParent() const {
    // Prints one window number per line; with no dialog on XWayland the output is empty and the
    // loop does not run.
    auto found = runCapturing({"xdotool", "search", "--name", "^Screen Share$"}, env());
    std::istringstream windows(found.output);
    std::string window;
    static const std::regex parent("window id # (0x[0-9a-f]+)");
    while (std::getline(windows, window)) {
        auto property = runCapturing({"xprop", "-id", window, "WM_TRANSIENT_FOR"}, env());
        std::smatch m;
        // "window id # 0x1c00007" gives "0x1c00007". A window without the property does not match,
        // and the search goes on to the next one.
        if (std::regex_search(property.output, m, parent)) return m[1].str();
    }
    return {};
}

void GnomeSession::movePointer(double x, double y) {
    if (bus_->remoteDesktop.empty()) bus_->startRemoteDesktop();
    std::string error;
    // The coordinates refer to the stream, which is why it must have been recorded before the
    // pointer can move.
    GVariant* reply = bus_->call(bus_->remoteDesktop, Bus::kSession, "NotifyPointerMotionAbsolute",
                                 g_variant_new("(sdd)", bus_->stream.c_str(), x, y), &error);
    if (!reply) throw std::runtime_error("mutter did not move the pointer: " + error);
    g_variant_unref(reply);
}

void GnomeSession::pressKey(unsigned keysym) {
    if (bus_->remoteDesktop.empty()) bus_->startRemoteDesktop();
    // The desktop's virtual keyboard comes into being with its first key, which goes astray: the
    // first is a Shift of its own.
    constexpr unsigned kShift = 0xffe1;
    std::vector<std::pair<unsigned, bool>> keys;
    // The first pressKey(0x61) sends Shift down, Shift up, 0x61 down, 0x61 up; later calls send
    // just the last two. Press and release of the Shift come as a pair so that it does not stay
    // held for the real key.
    if (!bus_->keyboardReady) keys = {{kShift, true}, {kShift, false}};
    bus_->keyboardReady = true;
    keys.push_back({keysym, true});
    keys.push_back({keysym, false});
    for (const auto& [key, down] : keys) {
        std::string error;
        GVariant* reply = bus_->call(bus_->remoteDesktop, Bus::kSession, "NotifyKeyboardKeysym",
                                     g_variant_new("(ub)", key, down), &error);
        if (!reply) throw std::runtime_error("mutter did not press the key: " + error);
        g_variant_unref(reply);
    }
}

std::string GnomeSession::logs() const {
    return readLogs(folder(), {"gnome-shell", "pipewire", "wireplumber", "portal-gnome", "portal",
                               "share-dialog"});
}

GnomeSession::~GnomeSession() {
    // Bus goes first, since its destructor sends Stop over the desktop's connection while mutter
    // still runs. The reaper goes last and so keeps watch until the shell has ended. Left to the
    // members' own order, it would be the first to go.
    bus_.reset();
    desktop_.reset();
    forkReaper_.reset();
    // The X displays mutter took stay reserved by lock files it leaves behind.
    for (const auto& number : x11Numbers_) {
        auto lock = std::filesystem::path("/tmp/.X" + number + "-lock");
        // The lock file holds its owner's process number as text. Another server may have the
        // display by now, so only a lock with this shell's number is removed; a lock that is gone
        // reads as 0 and is skipped. shell_ no longer points to anything here, hence the saved
        // number.
        if (std::atol(readLog(lock).c_str()) != shellPid_) continue;
        std::error_code ec;
        // The socket goes before the lock: while the lock stands no other server takes this
        // number, so the socket removed cannot be a newcomer's. The error code keeps a failure
        // from throwing out of the destructor.
        std::filesystem::remove(kX11Sockets / ("X" + number), ec);
        std::filesystem::remove(lock, ec);
    }
}

} // namespace velmo::test
