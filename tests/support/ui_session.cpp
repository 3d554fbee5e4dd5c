/*
 * Builds an X desktop out of child processes and drives programs on it through command-line tools.
 * start() brings up Xvfb first, because its display entry goes into the environment of what
 * follows, then the bus, the window manager and the optional parts. env() describes the finished
 * desktop; launch() and accessible() pass it on, while the window queries go through xdotool()
 * with the display alone. Files, sockets and logs live under dir_, and the destructor uses the
 * runtime folder and the bus address to find leftover processes.
 */
#include "support/ui_session.h"

#include "support/private_bus.h"
#include "support/test_run.h"
#include "test_paths.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velmo::test {

namespace {

using namespace std::chrono_literals;

// Polls every 50 ms. The check after the loop makes a condition count when it came true during the
// last sleep, and gives a zero timeout one try. A slow `ready` can overrun the timeout, since the
// clock is read between calls.
bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ready();
}

std::string firstLine(const std::string& text) {
    // Without a newline find() gives npos and substr() returns the whole text; empty text stays
    // empty.
    return text.substr(0, text.find('\n'));
}

} // namespace

std::optional<std::filesystem::path> shotsFolder() {
    const char* folder = std::getenv("VELMO_UI_SHOTS");
    // A variable set to nothing counts as unset. A folder that cannot be made throws from the next
    // call instead of giving nullopt.
    if (!folder || !*folder) return std::nullopt;
    std::filesystem::create_directories(folder);
    return std::filesystem::path(folder);
}

// A missing program ends in null with `skipReason`, so a test can skip; openbox failing to come up
// throws, so the test fails.
std::unique_ptr<UiSession> UiSession::start(const Options& options, std::string& skipReason) {
    for (const char* program : {"openbox", "xdotool", "dbus-daemon", "xprop"})
        if (!findProgram(program)) {
            skipReason = std::string(program) + " is not installed (scripts/deps.sh --test)";
            return nullptr;
        }
    // The session owns its parts from here on, so each early return below also stops what was
    // already started. The constructor is private, which rules out make_unique.
    std::unique_ptr<UiSession> s(new UiSession);
    s->xvfb_ = XvfbServer::start({options.width, options.height, 24}, skipReason);
    if (!s->xvfb_) return nullptr;
    for (const auto& dir : {s->home(), s->configDir(), s->library(), s->dir_ / "runtime",
                            s->dir_ / "data", s->dir_ / "cache"})
        std::filesystem::create_directories(dir);
    // The XDG base directory rules want the runtime folder open to its owner alone.
    std::filesystem::permissions(s->dir_ / "runtime", std::filesystem::perms::owner_all);

    auto busSocket = s->dir_ / "runtime" / "bus";
    // Kept as a member because the desktop's programs, env() and the destructor must all use the
    // same string.
    s->busAddress_ = "unix:path=" + busSocket.string();
    // Services the bus starts (the accessibility bus among them) live in this session's own
    // folders: sessions running side by side must not share a socket in the user's cache.
    s->bus_ = startPrivateBus(busSocket,
                              {s->xvfb_->envEntry(), "HOME=" + s->home().string(),
                               "XDG_CONFIG_HOME=" + (s->dir_ / "config").string(),
                               "XDG_DATA_HOME=" + (s->dir_ / "data").string(),
                               "XDG_CACHE_HOME=" + (s->dir_ / "cache").string(),
                               "XDG_RUNTIME_DIR=" + (s->dir_ / "runtime").string()},
                              s->dir_ / "dbus.log");

    std::vector<std::string> desktop{s->xvfb_->envEntry(), "HOME=" + s->home().string(),
                                     "DBUS_SESSION_BUS_ADDRESS=" + s->busAddress_};
    s->windowManager_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                       ChildProcess::Options{desktop, s->dir_ / "openbox.log", {}});
    // The window manager is ready once it announces itself on the root window.
    bool managed = waitFor(
        [&] {
            auto r = runCapturing({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                                  {s->xvfb_->envEntry()}, 5s);
            // The text is checked along with the status because xprop also prints a line for a
            // property that is not set. One try may take 5 s, within about 20 s for all of them.
            return r.status == 0 && r.output.find("window id") != std::string::npos;
        },
        20s);
    if (!managed) throw std::runtime_error("openbox did not start");

    // Checked here and not in the list at the top, so a session that wants no compositor or tray
    // runs on a machine without picom and trayer.
    if (options.compositor) {
        if (!findProgram("picom")) {
            skipReason = "picom is not installed (scripts/deps.sh --test)";
            return nullptr;
        }
        // Neither picom nor trayer is waited for: start() can return before they have drawn or
        // claimed anything.
        s->compositor_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"picom", "--backend", "xrender"},
            ChildProcess::Options{desktop, s->dir_ / "picom.log", {}});
    }
    if (options.tray) {
        if (!findProgram("trayer")) {
            skipReason = "trayer is not installed (scripts/deps.sh --test)";
            return nullptr;
        }
        s->tray_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right"},
            ChildProcess::Options{desktop, s->dir_ / "trayer.log", {}});
    }
    if (options.sound) {
        s->pulse_ = PulseServer::start(skipReason);
        if (!s->pulse_) return nullptr;
    }
    // The test-pattern camera stands in for a real one.
    std::ofstream(s->settingsFile()) << R"({"velmo.camTestPattern":true})";
    return s;
}

// The clients go before the display they are connected to. The resets are written out because the
// search for leftovers has to fall between the end of the bus, which could start more of them, and
// the end of Xvfb. dir_ is declared first and so is destroyed last, after the processes that log
// into it.
UiSession::~UiSession() {
    pulse_.reset();
    tray_.reset();
    compositor_.reset();
    windowManager_.reset();
    bus_.reset();
    // What the bus started on demand (a desktop portal, the accessibility bus) outlives it, and
    // so may a program the test started on this desktop: known by this session's folders.
    endProcessesWith(
        {"XDG_RUNTIME_DIR=" + runtime().string(), "DBUS_SESSION_BUS_ADDRESS=" + busAddress_});
    xvfb_.reset();
}

std::vector<std::string> UiSession::env() const {
    std::vector<std::string> out{
        xvfb_->envEntry(), "HOME=" + home().string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
        "XDG_DATA_HOME=" + (dir_ / "data").string(), "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + runtime().string(), "XDG_SESSION_TYPE=x11",
        "VELMO_CONFIG_DIR=" + configDir().string(), "VELMO_LIBRARY=" + library().string(),
        "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
        // velmo picks the platform itself, as on a desktop.
        "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY=", "QT_ACCESSIBILITY=0",
        // English, whatever the machine's language: tests find controls by their English names.
        "LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=C.UTF-8"};
    if (pulse_) {
        auto sound = pulse_->env();
        out.insert(out.end(), sound.begin(), sound.end());
    } else {
        // Names a socket that this class does not create, so a PulseAudio client fails to connect
        // instead of finding the sound server of the machine's own desktop.
        out.push_back("PULSE_SERVER=unix:" + (dir_ / "no-sound-server").string());
    }
    return out;
}

std::unique_ptr<ChildProcess> UiSession::launch(const std::filesystem::path& velmo,
                                                const std::vector<std::string>& args,
                                                const std::vector<std::string>& extraEnv) {
    std::vector<std::string> argv{velmo.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // An extra entry replaces the session's entry of that name (a process reads the first).
    std::vector<std::string> environment;
    for (const auto& entry : env()) {
        // The name keeps its "=", so an extra "LANGUAGE=de" replaces "LANGUAGE=" but leaves
        // "LANG=C.UTF-8" alone. With accessibleEnv(), "QT_ACCESSIBILITY=0" gives
        // "QT_ACCESSIBILITY=" and is dropped in favour of "QT_ACCESSIBILITY=1". Entries must have
        // the form NAME=value.
        const auto name = entry.substr(0, entry.find('=') + 1);
        if (std::none_of(extraEnv.begin(), extraEnv.end(),
                         [&](const std::string& extra) { return extra.starts_with(name); }))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), extraEnv.begin(), extraEnv.end());
    return std::make_unique<ChildProcess>(
        argv, ChildProcess::Options{environment, dir_ / "velmo.log", {}});
}

RunResult UiSession::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCapturing(argv, {xvfb_->envEntry()}, 10s);
}

RunResult UiSession::accessible(const std::string& verb, const std::string& name,
                                const std::string& role) {
    std::vector<std::string> args{verb, name};
    // An empty role is left out, so the script gets two arguments and not a blank third one.
    if (!role.empty()) args.push_back(role);
    return accessible(args);
}

RunResult UiSession::accessible(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3",
                                  std::string(VELMO_SOURCE_DIR) + "/tests/support/accessible.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    // On a loaded machine the accessibility bus may not answer a new client in time; the
    // client then gives up before it touched anything, so asking again is safe.
    RunResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        r = runCapturing(argv, env(), 60s);
        // Any other outcome ends the loop, failures included: a "press" may already have taken
        // effect and must not be repeated. After three tries the last result goes back with its
        // message.
        if (r.output.find("Couldn't connect to accessibility bus") == std::string::npos) break;
    }
    return r;
}

bool UiSession::hasWindow(const std::string& title) {
    // xdotool takes the name as a regular expression; the anchors keep "Brisora Recorder" from
    // matching "Brisora Recorder Settings".
    auto r = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    return r.status == 0 && !firstLine(r.output).empty();
}

std::optional<std::string> UiSession::waitForWindow(const std::string& title,
                                                    std::chrono::milliseconds timeout) {
    // Set only when a search succeeds, so a timeout returns it empty and waitFor's own result is
    // not needed. Output "4194307\n4194320\n" gives "4194307".
    std::optional<std::string> id;
    waitFor(
        [&] {
            auto r = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            if (r.status != 0 || firstLine(r.output).empty()) return false;
            id = firstLine(r.output);
            return true;
        },
        timeout);
    return id;
}

std::optional<UiSession::Geometry> UiSession::geometry(const std::string& window) {
    auto r = xdotool({"getwindowgeometry", "--shell", window});
    if (r.status != 0) return std::nullopt;
    Geometry g;
    std::istringstream lines(r.output);
    std::string line;
    // The output has one NAME=value per line: "WIDTH=640" has eq = 5, key "WIDTH" and value 640.
    // Keys not listed here are ignored, and a key that does not appear leaves its field at 0.
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto key = line.substr(0, eq);
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value;
        if (key == "Y") g.y = value;
        if (key == "WIDTH") g.width = value;
        if (key == "HEIGHT") g.height = value;
    }
    return g;
}

void UiSession::key(const std::string& window, const std::string& keys) {
    // The keys go to whichever window has the focus, as the second command names none, so the
    // activation has to be finished first; --sync waits for it.
    xdotool({"windowactivate", "--sync", window});
    xdotool({"key", "--clearmodifiers", keys});
}

std::optional<std::filesystem::path> UiSession::shot(const std::string& window,
                                                     const std::string& name) {
    auto folder = shotsFolder();
    if (!folder) return std::nullopt;
    auto file = *folder / (name + ".png");
    // `import` is not among the programs start() requires; when it reports failure the caller gets
    // no file and the session goes on.
    auto r = runCapturing({"import", "-display", display(), "-window", window, file.string()},
                          {xvfb_->envEntry()}, 20s);
    if (r.status != 0) return std::nullopt;
    return file;
}

} // namespace velmo::test
