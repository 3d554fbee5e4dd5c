#pragma once

// What the X desktop shows: monitors (RandR), client windows (EWMH), the work area left free by
// panels. All geometry is in root-window pixels (origin top-left, y down); on X11 a point is a
// pixel.

#include "model/geometry.h"
#include "platform/x11/x11_connection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::x11 {

struct Monitor {
    std::uint32_t id = 0; // the monitor's name atom: stable while the server runs
    std::string name;     // "DP-1", "HDMI-A-0", ...
    Rect frame;
    bool primary = false;
};

struct ClientWindow {
    xcb_window_t id = 0;
    Rect frame;            // the client area, root coordinates
    int layer = 0;         // 0: a normal application window; docks, desktops and menus are not 0
    bool onScreen = false; // mapped and viewable
    std::int64_t pid = 0;  // _NET_WM_PID, 0 when unknown
    std::string appID;     // WM_CLASS class part ("firefox", "org.gnome.Terminal" ...)
    std::string appName;   // shown to the user
    std::string title;
};

class Desktop {
public:
    explicit Desktop(Connection& connection) : connection_(connection) {}

    // The primary monitor first, then the others in the server's order. A server without RandR
    // monitors gives one monitor covering the root window.
    std::vector<Monitor> monitors();

    // Client windows in stacking order, bottom first (the window manager's list, or the root's
    // children that carry WM_CLASS when no window manager runs).
    std::vector<ClientWindow> windows();

    // The part of the root that panels leave free (_NET_WORKAREA of the current desktop); the
    // whole root when the window manager does not say.
    Rect workArea();

    // The process owning the top-level window under the pointer, 0 when unknown.
    std::int64_t pidUnderPointer();
    // The process owning the window that has the keyboard focus, 0 when unknown.
    std::int64_t pidOfFocus();

private:
    ClientWindow describe(xcb_window_t window);
    std::int64_t pidOf(xcb_window_t window, int depth);

    Connection& connection_;
};

} // namespace velmo::x11
