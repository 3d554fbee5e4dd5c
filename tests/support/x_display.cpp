#include "support/x_display.h"

#include "support/xvfb_server.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace velmo::test {

namespace {

// Lives until the process exits, so everything that opened the display can keep it.
std::unique_ptr<XvfbServer>& server() {
    static std::unique_ptr<XvfbServer> instance;
    return instance;
}

} // namespace

bool ensureXDisplay() {
    if (const char* display = std::getenv("DISPLAY"); display && *display) return true;
    std::string skipReason;
    try {
        server() = XvfbServer::start({64, 64, 24}, skipReason);
    } catch (const std::exception&) {
        return false;
    }
    if (!server()) return false;
    setenv("DISPLAY", server()->display().c_str(), 1);
    return true;
}

} // namespace velmo::test
