#pragma once

// Who a top-level window belongs to: the process (_NET_WM_PID) and the application (the class
// part of WM_CLASS), read from the window itself or, for a window manager's frame, from the
// client window inside it.

#include "platform/x11/x11_connection.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velmo::x11 {

struct WindowOwner {
    std::int64_t pid = 0; // 0 when unknown
    std::string appID;    // empty when unknown
};

// The application identifier of a raw WM_CLASS value ("instance\0Class\0"): the class, or the
// instance when the class is missing.
std::string appIDOfClass(const std::vector<std::uint8_t>& wmClass);

// The owners found on `window` and on its descendants up to two levels down (a frame holds the
// client, sometimes inside a wrapper), for windows that carry WM_CLASS or _NET_WM_PID.
std::vector<WindowOwner> ownersOf(Connection& connection, xcb_window_t window);

// The processes and applications whose windows are left out of a picture.
struct LeftOutOwners {
    std::set<std::int64_t> pids;
    std::set<std::string> appIDs;

    bool empty() const { return pids.empty() && appIDs.empty(); }
    bool matches(const WindowOwner& owner) const;
    bool matchesAny(const std::vector<WindowOwner>& owners) const;
};

} // namespace velmo::x11
