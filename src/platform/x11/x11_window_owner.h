#pragma once

// Who a top-level window belongs to: the process (_NET_WM_PID) and the application (the class
// part of WM_CLASS), read from the window itself or, for a window manager's frame, from the
// client window inside it. A window that names no application (a menu, a tooltip) belongs to the
// one it was opened for, or to the X client that made it.

#include "platform/x11/x11_connection.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velmo::x11 {

struct WindowOwner {
    std::int64_t pid = 0;           // 0 when unknown
    std::string appID;              // empty when unknown
    xcb_window_t window = XCB_NONE; // the window that names them
};

// The application identifier of a raw WM_CLASS value ("instance\0Class\0"): the class, or the
// instance when the class is missing.
std::string appIDOfClass(const std::vector<std::uint8_t>& wmClass);

// The owners found on `window` and on its descendants up to two levels down (a frame holds the
// client, sometimes inside a wrapper), for windows that carry WM_CLASS or _NET_WM_PID.
std::vector<WindowOwner> ownersOf(Connection& connection, xcb_window_t window);

// Whether one of the owners names an application.
bool namesApplication(const std::vector<WindowOwner>& owners);

// The owners a window's hints point to: the windows it is transient for (followed a few steps)
// and its client leader.
std::vector<WindowOwner> hintedOwners(Connection& connection, xcb_window_t window);

// The X clients that made windows: windows of one client share the bits outside the server's
// resource mask, and the X-Resource extension tells a local client's process. One thread.
class WindowMakers {
public:
    explicit WindowMakers(Connection& connection);

    std::uint32_t clientOf(xcb_window_t window) const { return window & ~mask_; }
    // The process of the client that made `window`; 0 when unknown (a remote client, a server
    // without the extension).
    std::int64_t pidOf(xcb_window_t window);

private:
    Connection& connection_;
    std::uint32_t mask_ = 0;
    bool resources_ = false;
};

// The processes and applications whose windows are left out of a picture.
struct LeftOutOwners {
    std::set<std::int64_t> pids;
    std::set<std::string> appIDs;

    bool empty() const { return pids.empty() && appIDs.empty(); }
    bool matches(const WindowOwner& owner) const;
    bool matchesAny(const std::vector<WindowOwner>& owners) const;
};

} // namespace velmo::x11
