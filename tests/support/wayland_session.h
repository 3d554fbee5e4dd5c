#pragma once

// A private headless Wayland desktop: sway on a headless output, with its own D-Bus session bus,
// PipeWire, WirePlumber and the desktop portal (wlroots part, set to share the headless output
// without asking). Stopped when destroyed.
//
// sway refuses to run as root: under root, sway and its clients run as the unprivileged user
// 65534, the rest as root, which may reach sway's socket.

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace velmo::test {

class WaylandSession {
public:
    static constexpr const char* kOutput = "HEADLESS-1";

    // Who shares the screen behind the portal: the wlroots backend, which needs a GPU render
    // node to start a cast, or a test backend (`screenCastProgram`) with a made-up monitor whose
    // pointer comes as metadata.
    enum class Backend { wlroots, testProgram };
    struct Options {
        int width = 1280;
        int height = 720;
        Backend backend = Backend::wlroots;
        std::string screenCastProgram; // its arguments: width, height, frame rate, control file
        int frameRate = 30;
        std::filesystem::path screenCastControl; // what the test backend does differently
    };

    // Returns null and sets `skipReason` when a program is missing; throws on other failures.
    static std::unique_ptr<WaylandSession> start(std::string& skipReason, const Options& options);
    ~WaylandSession();

    // Environment entries that put a client on this desktop (and off any X display).
    std::vector<std::string> env() const;
    // swaymsg with these arguments.
    RunResult sway(const std::vector<std::string>& args) const;
    // Starts a program on the desktop as the desktop's user.
    std::unique_ptr<ChildProcess> launch(const std::vector<std::string>& argv,
                                         const std::string& logName) const;
    const std::filesystem::path& folder() const { return dir_.path(); }
    // The desktop's own logs, for a failure message.
    std::string logs() const;

private:
    WaylandSession() = default;
    std::vector<std::string> asDesktopUser(std::vector<std::string> argv) const;
    std::vector<std::string> desktopEnv() const;

    TempDir dir_;
    std::string swaySocket_;
    std::vector<std::unique_ptr<ChildProcess>> processes_; // stopped in reverse order
};

} // namespace velmo::test
