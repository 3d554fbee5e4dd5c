#pragma once

// A private headless GNOME desktop as Debian 12 ships it: gnome-shell on a virtual monitor with
// software rendering and XWayland, its own session and system D-Bus, PipeWire, WirePlumber, and
// xdg-desktop-portal with its GNOME part. The portal's share dialog asks as it asks a user; the
// test answers it through the accessibility tree (answerShareDialog) and moves the pointer
// through mutter's remote-desktop service. Stopped when destroyed.

#include "support/child_process.h"
#include "support/desktop_processes.h"

#include <memory>
#include <string>
#include <vector>

namespace velmo::test {

// A window's place and size on the desktop, in pixels.
struct Rectangle {
    int x = 0, y = 0, width = 0, height = 0;
};

class ForkReaper;

class GnomeSession {
public:
    struct Options {
        int width = 1280;
        int height = 720;
    };

    // Returns null and sets `skipReason` (naming the package) when a program is missing; throws
    // on other failures.
    static std::unique_ptr<GnomeSession> start(std::string& skipReason, const Options& options);
    ~GnomeSession();
    GnomeSession(const GnomeSession&) = delete;
    GnomeSession& operator=(const GnomeSession&) = delete;

    // Environment entries that put a client on this desktop: Wayland, XWayland and the bus.
    std::vector<std::string> env() const;
    // XWayland's display (":1"), for X11 clients and xdotool.
    const std::string& x11Display() const { return x11Display_; }
    const std::filesystem::path& folder() const { return desktop_->folder(); }
    // Starts a program on the desktop; its output goes to `logName` in folder().
    std::unique_ptr<ChildProcess> launch(const std::vector<std::string>& argv,
                                         const std::string& logName) const;

    enum class Answer { share, cancel };
    // Starts a helper that waits for the portal's share dialog and answers it: Share with the
    // first entry whose name holds `entry` (the first of all when empty), or Cancel. It ends
    // with status 0 once it has answered.
    std::unique_ptr<ChildProcess> answerShareDialog(Answer answer,
                                                    const std::string& entry = {}) const;
    // The X window ("0x…") that the share dialog showing on XWayland is tied to; empty when no
    // dialog shows there or it is tied to none.
    std::string shareDialogParent() const;

    // Moves the desktop's pointer to (x, y) on the monitor, in pixels. Throws when mutter
    // refuses.
    void movePointer(double x, double y);
    // Presses and releases a key (an X keysym) through the desktop's remote-desktop keyboard, as
    // a real keyboard reaches the focused window: not through the X server's test extension.
    void pressKey(unsigned keysym);

    // The desktop's own logs, for a failure message.
    std::string logs() const;

private:
    static std::unique_ptr<GnomeSession> startDesktop(const Options& options);
    GnomeSession() = default;
    void closeOverview();

    struct Bus;
    std::unique_ptr<DesktopProcesses> desktop_;
    ChildProcess* shell_ = nullptr; // gnome-shell, among desktop_'s daemons
    std::string x11Display_;
    std::string waylandDisplay_;
    std::string xauthority_;
    pid_t shellPid_ = 0;
    std::vector<std::string> x11Numbers_; // the displays mutter reserved
    std::unique_ptr<Bus> bus_;            // mutter's services, on the session bus
    std::unique_ptr<ForkReaper> forkReaper_;
};

} // namespace velmo::test
