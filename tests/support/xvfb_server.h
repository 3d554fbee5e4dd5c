#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>

namespace velmo::test {

// An Xvfb server on a display number it picks itself (free at start), listening on its local
// socket only. Stopped when destroyed.
class XvfbServer {
public:
    struct Options {
        int width = 1280;
        int height = 800;
        int depth = 24;
        bool composite = true; // false: a server without the Composite extension
    };

    // Starts the server and returns once it accepts connections. When Xvfb is not installed,
    // returns null and sets `skipReason`; any other failure throws.
    static std::unique_ptr<XvfbServer> start(const Options& options, std::string& skipReason);
    ~XvfbServer();

    // The DISPLAY value, ":N".
    const std::string& display() const { return display_; }
    std::string envEntry() const { return "DISPLAY=" + display_; }

private:
    XvfbServer() = default;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    std::string display_;
};

} // namespace velmo::test
