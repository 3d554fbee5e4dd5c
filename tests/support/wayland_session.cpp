/*
 * Starts a chain of daemons in which each step relies on the ones before: sway, the bus, PipeWire,
 * WirePlumber, a screen-cast backend and last the portal. Two runtime folders divide them: "desk"
 * belongs to the user sway runs as, "run" to this process's user. desktopEnv() describes the first
 * side and env() the second. The wait for sway also finds swaySocket_, which env() and sway()
 * need, so start() calls env() only after it.
 */
#include "support/wayland_session.h"

#include "support/daemon_wait.h"
#include "support/test_run.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <unistd.h>

namespace velmo::test {
namespace {

// Serves as the group id too, both for setpriv and for chown.
constexpr uid_t kDesktopUser = 65534;

// Puts "NAME=value" into `env`, replacing an entry of the same name.
void setEntry(std::vector<std::string>& env, const std::string& entry) {
    // The "=" stays in the name, so "HOME=/a" does not remove "HOMEPAGE=x". The new entry needs a
    // "=" of its own.
    auto name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(entry);
}

} // namespace

// Unless run as root, the command comes back unchanged. Under root {"sway", "-c", f} becomes
// setpriv --reuid=65534 --regid=65534 --clear-groups sway -c f; clearing the groups drops root's
// supplementary ones. setpriv then replaces itself with the program, so the child process is the
// program itself.
std::vector<std::string> WaylandSession::asDesktopUser(std::vector<std::string> argv) const {
    if (::geteuid() != 0) return argv;
    std::vector<std::string> wrapped{"setpriv", "--reuid=" + std::to_string(kDesktopUser),
                                     "--regid=" + std::to_string(kDesktopUser), "--clear-groups"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::vector<std::string> WaylandSession::desktopEnv() const {
    auto desk = dir_.path() / "desk";
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + desk.string(), "HOME=" + desk.string(),
                                 "WAYLAND_DISPLAY=wayland-1",
                                 "DISPLAY=", "XDG_SESSION_TYPE=wayland"};
    // Left out while the socket is unknown, which is the case when start() builds sway's own
    // environment.
    if (!swaySocket_.empty()) env.push_back("SWAYSOCK=" + swaySocket_);
    return env;
}

std::vector<std::string> WaylandSession::env() const {
    auto run = dir_.path() / "run";
    // The runtime folder here is "run" while sway's socket lies in "desk", so the display is given
    // as an absolute path, which Wayland clients use as it stands. desktopEnv() can give the bare
    // name "wayland-1" because its runtime folder is "desk".
    return {"XDG_RUNTIME_DIR=" + run.string(),
            "WAYLAND_DISPLAY=" + (dir_.path() / "desk" / "wayland-1").string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run / "bus").string(),
            "XDG_SESSION_TYPE=wayland",
            "XDG_CURRENT_DESKTOP=sway",
            "XDG_CONFIG_HOME=" + (dir_.path() / "config").string(),
            "DISPLAY=",
            "SWAYSOCK=" + swaySocket_};
}

std::unique_ptr<WaylandSession> WaylandSession::start(std::string& skipReason,
                                                      const Options& options) {
    for (const char* program :
         {"sway", "swaymsg", "dbus-daemon", "dbus-send", "pipewire", "wireplumber", "setpriv"})
        if (!findProgram(program)) {
            skipReason = std::string(program) +
                         " is not installed (scripts/deps.sh --test installs the Wayland desktop)";
            return nullptr;
        }
    const std::filesystem::path xdp = "/usr/libexec/xdg-desktop-portal";
    const std::filesystem::path xdpw = "/usr/libexec/xdg-desktop-portal-wlr";
    bool wlroots = options.backend == Backend::wlroots;
    // Looked up by path, since these programs live outside PATH. The wlroots backend matters only
    // when the options choose it.
    if (!std::filesystem::exists(xdp) || (wlroots && !std::filesystem::exists(xdpw))) {
        skipReason = "xdg-desktop-portal-wlr is not installed (scripts/deps.sh --test installs it)";
        return nullptr;
    }

    std::unique_ptr<WaylandSession> s(new WaylandSession);
    const auto& dir = s->dir_.path();
    namespace fs = std::filesystem;
    for (const char* sub : {"desk", "run", "home", "config/xdg-desktop-portal-wlr"})
        fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all);
    fs::permissions(dir / "desk", fs::perms::owner_all);
    // Mode 0711: user 65534 has to pass through this folder to reach "desk", and execute without
    // read lets it pass but not list the contents.
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    if (::geteuid() == 0 && ::chown((dir / "desk").c_str(), kDesktopUser, kDesktopUser) != 0)
        throw std::runtime_error("cannot hand the desktop's folder over");
    // The one output gets the size the options ask for. Without borders a window's content fills
    // its whole area, and hide_cursor 0 keeps a resting pointer visible.
    std::ofstream(dir / "desk" / "sway.conf")
        << "output " << kOutput << " resolution " << options.width << "x" << options.height << "\n"
        << "default_border none\n"
        << "xwayland disable\n"
        << "seat seat0 hide_cursor 0\n";
    // A file that root creates belongs to root even inside a folder that was handed over, so it
    // needs its own chown.
    if (::geteuid() == 0) ::chown((dir / "desk" / "sway.conf").c_str(), kDesktopUser, kDesktopUser);
    std::ofstream(dir / "config" / "xdg-desktop-portal-wlr" / "config")
        << "[screencast]\nchooser_type=none\noutput_name=" << kOutput << "\nmax_fps=60\n";
    // The socket path must match the bus address in env(). The standard service folders let the
    // bus start installed services on demand, which is why the destructor looks for leftovers.
    std::ofstream(dir / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        << "<busconfig><type>session</type><listen>unix:path=" << (dir / "run" / "bus").string()
        << "</listen><auth>EXTERNAL</auth><standard_session_servicedirs/>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";

    // sway, on a headless output with software rendering.
    auto desk = dir / "desk";
    std::vector<std::string> swayEnv = s->desktopEnv();
    // wlroots calls its first headless output HEADLESS-1, the kOutput that sway.conf sets up.
    swayEnv.insert(swayEnv.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                   "WLR_RENDERER=pixman", "WLR_HEADLESS_OUTPUTS=1"});
    auto swayLog = dir / "sway.log";
    s->processes_.push_back(std::make_unique<ChildProcess>(
        s->asDesktopUser({"sway", "-c", (desk / "sway.conf").string()}),
        ChildProcess::Options{swayEnv, swayLog, {}}));
    waitFor(
        [&] {
            // Both sockets are needed: wayland-1 for clients and the IPC socket for swaymsg. The
            // IPC name holds a user and a process id, as in "sway-ipc.65534.812.sock", so it is
            // found by its prefix.
            if (!fs::exists(desk / "wayland-1")) return false;
            for (const auto& e : fs::directory_iterator(desk))
                if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) {
                    s->swaySocket_ = e.path().string();
                    return true;
                }
            return false;
        },
        *s->processes_.back(), swayLog, "sway");

    // The rest of the desktop runs as this process's user on its own bus.
    auto env = s->env();
    setEntry(env, "HOME=" + (dir / "home").string());
    // Takes `env` by reference, so a daemon gets the entries as they are when it starts. `name`
    // also names the log file, and logs() lists the same names.
    auto startDaemon = [&](std::vector<std::string> argv, const std::string& name,
                           const std::function<bool()>& ready) {
        auto log = dir / (name + ".log");
        s->processes_.push_back(
            std::make_unique<ChildProcess>(argv, ChildProcess::Options{env, log, {}}));
        waitFor(ready, *s->processes_.back(), log, name);
    };
    auto owned = [&](const std::string& busName) {
        // Asks the bus whether the name is taken. NameHasOwner starts nothing, whereas a message
        // to the name itself could make the bus launch the service.
        auto r = runCapturing({"dbus-send", "--session", "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.NameHasOwner", "string:" + busName},
                              env, std::chrono::seconds(5));
        return r.status == 0 && r.output.find("boolean true") != std::string::npos;
    };
    // --nofork keeps the daemon in the process that ChildProcess watches.
    startDaemon({"dbus-daemon", "--nofork", "--config-file=" + (dir / "bus.conf").string()}, "dbus",
                [&] { return fs::exists(dir / "run" / "bus"); });
    startDaemon({"pipewire"}, "pipewire", [&] { return fs::exists(dir / "run" / "pipewire-0"); });
    // No readiness check: the next step begins at once.
    startDaemon({"wireplumber"}, "wireplumber", [] { return true; });
    // In both branches the backend owns its bus name before the portal starts, so the portal finds
    // it already running.
    if (wlroots) {
        startDaemon({xdpw.string(), "-l", "DEBUG", "-c",
                     (dir / "config" / "xdg-desktop-portal-wlr" / "config").string()},
                    "portal-wlr", [&] { return owned("org.freedesktop.impl.portal.desktop.wlr"); });
    } else {
        // The portal finds the test backend through a portal file of its own desktop name.
        fs::create_directories(dir / "portals");
        std::ofstream(dir / "portals" / "velmotest.portal")
            << "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.velmotest\n"
               "Interfaces=org.freedesktop.impl.portal.ScreenCast;\nUseIn=velmotest\n";
        // With the default options the arguments are "1280", "720", "30" and the control file's
        // path.
        startDaemon({options.screenCastProgram, std::to_string(options.width),
                     std::to_string(options.height), std::to_string(options.frameRate),
                     options.screenCastControl.string()},
                    "portal-test",
                    [&] { return owned("org.freedesktop.impl.portal.desktop.velmotest"); });
        // Changes the local copy after the backend has started, so just the portal sees these two
        // entries. The desktop name has to equal UseIn in the portal file; env() still tells
        // clients "sway".
        setEntry(env, "XDG_DESKTOP_PORTAL_DIR=" + (dir / "portals").string());
        setEntry(env, "XDG_CURRENT_DESKTOP=velmotest");
    }
    startDaemon({xdp.string()}, "portal", [&] { return owned("org.freedesktop.portal.Desktop"); });
    return s;
}

// Runs as this process's user, without asDesktopUser(), and names the socket outright.
RunResult WaylandSession::sway(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"swaymsg", "-s", swaySocket_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCapturing(argv, desktopEnv(), std::chrono::seconds(10));
}

// Uses desktopEnv() and not env(): under root the program runs as user 65534, which cannot enter
// "run", so it gets no session bus address from here.
std::unique_ptr<ChildProcess> WaylandSession::launch(const std::vector<std::string>& argv,
                                                     const std::string& logName) const {
    return std::make_unique<ChildProcess>(
        asDesktopUser(argv), ChildProcess::Options{desktopEnv(), dir_.path() / logName, {}});
}

// Lists both backends, though a session runs one of them.
std::string WaylandSession::logs() const {
    return readLogs(dir_.path(),
                    {"sway", "pipewire", "wireplumber", "portal-wlr", "portal-test", "portal"});
}

WaylandSession::~WaylandSession() {
    // A vector does not promise an order for destroying its elements, so they are popped from the
    // back: the portal goes first and sway last. The search below covers both runtime folders,
    // because programs of the desktop's user carry "desk" and the others "run".
    while (!processes_.empty())
        processes_.pop_back();
    // What the bus started on demand outlives it: known by this desktop's folders.
    endProcessesWith({"XDG_RUNTIME_DIR=" + (dir_.path() / "run").string(),
                      "XDG_RUNTIME_DIR=" + (dir_.path() / "desk").string()});
}

} // namespace velmo::test
