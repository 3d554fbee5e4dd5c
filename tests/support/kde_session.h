#pragma once

// A private headless KDE desktop as Debian 12 ships it: KWin on a virtual output (software
// rendering) with XWayland, its own session and system D-Bus, PipeWire, WirePlumber, and
// xdg-desktop-portal with its KDE part. The portal's share dialog asks as it asks a user; the test
// answers it through the accessibility tree and KWin's fake input (answerShareDialog), which also
// moves the pointer. Stopped when destroyed.

#include "support/child_process.h"
#include "support/desktop_processes.h"

#include <memory>
#include <string>
#include <vector>

namespace velmo::test {

class KdeSession {
public:
    struct Options {
        int width = 1280;
        int height = 720;
    };

    // Returns null and sets `skipReason` (naming the package) when a program is missing; throws
    // on other failures.
    static std::unique_ptr<KdeSession> start(std::string& skipReason, const Options& options);
    ~KdeSession();
    KdeSession(const KdeSession&) = delete;
    KdeSession& operator=(const KdeSession&) = delete;

    // Environment entries that put a client on this desktop: Wayland, XWayland and the bus.
    std::vector<std::string> env() const;
    const std::filesystem::path& folder() const { return desktop_->folder(); }
    // Starts a program on the desktop; its output goes to `logName` in folder().
    std::unique_ptr<ChildProcess> launch(const std::vector<std::string>& argv,
                                         const std::string& logName) const;

    enum class Answer { share, cancel };
    // Starts a helper that waits for the portal's share dialog and answers it: Share with the
    // first screen (or the first entry whose name holds `entry`), or Cancel. It ends with status
    // 0 once it has answered.
    std::unique_ptr<ChildProcess> answerShareDialog(Answer answer,
                                                    const std::string& entry = {}) const;

    // Moves the desktop's pointer to (x, y) on the output, in pixels. Throws when KWin refuses.
    void movePointer(double x, double y);

    // The desktop's own logs, for a failure message.
    std::string logs() const;

private:
    KdeSession() = default;

    std::unique_ptr<DesktopProcesses> desktop_;
    std::string x11Display_;
    std::string xauthority_;
};

} // namespace velmo::test
