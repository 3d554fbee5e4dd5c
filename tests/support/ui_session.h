#pragma once

// A private desktop for end-to-end runs of the window application: Xvfb with openbox (and,
// when asked, picom or trayer), a private D-Bus session bus, a PulseAudio daemon with a null
// sink, and temporary home, config, library and runtime folders. The real `velmo` is started in
// it and driven with xdotool; screenshots go to $VELMO_UI_SHOTS when that is set.

#include "support/child_process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo::test {

// The title of velmo's main window, which the tests find it by.
inline constexpr const char* kMainTitle = "Brisora Recorder";
// The size of a session's screen unless a test asks for another.
inline constexpr int kScreenWidth = 1600, kScreenHeight = 1000;

class UiSession {
public:
    struct Options {
        int width = kScreenWidth;
        int height = kScreenHeight;
        bool compositor = false; // picom
        bool tray = false;       // trayer, a system tray
        bool sound = true;       // the PulseAudio daemon
    };

    // Starts everything; returns null with `skipReason` set when a program is missing.
    static std::unique_ptr<UiSession> start(const Options& options, std::string& skipReason);
    ~UiSession();

    const std::string& display() const { return xvfb_->display(); }
    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path configDir() const { return dir_ / "config" / "velmo"; }
    std::filesystem::path library() const { return dir_ / "library"; }
    std::filesystem::path runtime() const { return dir_ / "runtime"; }
    std::filesystem::path settingsFile() const { return configDir() / "settings.json"; }
    PulseServer* pulse() const { return pulse_.get(); }

    // The environment `velmo` runs with: this desktop and these folders only.
    std::vector<std::string> env() const;

    // Starts `velmo` with these arguments (and extra environment entries, which win).
    std::unique_ptr<ChildProcess> launch(const std::filesystem::path& velmo,
                                         const std::vector<std::string>& args = {},
                                         const std::vector<std::string>& extraEnv = {});

    // The id of the first mapped window whose title is exactly `title`, once one exists.
    std::optional<std::string> waitForWindow(const std::string& title,
                                             std::chrono::milliseconds timeout);
    // Whether a mapped window with that exact title exists now.
    bool hasWindow(const std::string& title);

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Geometry> geometry(const std::string& window);

    // Activates the window and types keys in xdotool's form ("ctrl+q").
    void key(const std::string& window, const std::string& keys);

    // Saves a PNG of the window as <VELMO_UI_SHOTS>/<name>.png; nothing when the variable is
    // unset. Returns the file, when one was written.
    std::optional<std::filesystem::path> shot(const std::string& window, const std::string& name);

    // Runs xdotool against this display.
    RunResult xdotool(const std::vector<std::string>& args);

    // Runs tests/support/accessible.py (verb "find", "press" or "names") against a velmo that
    // was launched with accessibleEnv().
    RunResult accessible(const std::string& verb, const std::string& name,
                         const std::string& role = {});
    RunResult accessible(const std::vector<std::string>& args);
    static std::vector<std::string> accessibleEnv() {
        return {"QT_ACCESSIBILITY=1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
    }

private:
    UiSession() = default;
    TempDir dir_;
    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<ChildProcess> bus_;
    std::string busAddress_;
    std::unique_ptr<ChildProcess> windowManager_;
    std::unique_ptr<ChildProcess> compositor_;
    std::unique_ptr<ChildProcess> tray_;
    std::unique_ptr<PulseServer> pulse_;
};

// The folder of $VELMO_UI_SHOTS, made when missing; none when it is unset.
std::optional<std::filesystem::path> shotsFolder();

} // namespace velmo::test
