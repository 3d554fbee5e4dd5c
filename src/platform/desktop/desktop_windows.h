#pragma once

// What the desktop offers the small windows shown while a recording runs: whether windows can
// be translucent (a compositing manager blends them), and keeping a window on every virtual
// desktop. Windows are named by their native id (an X window).
//
// Threads: main thread.

#include <cstdint>
#include <memory>
#include <string>

namespace velmo {

class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;

    // Whether a compositing manager runs now.
    virtual bool compositing() = 0;
    // Shows the top-level window on every virtual desktop, whether it is mapped yet or not.
    virtual void showOnAllDesktops(std::uint64_t window) = 0;

    // The X display (`display`, or $DISPLAY when empty). Throws VelmoError without one.
    static std::unique_ptr<DesktopWindows> x11(const std::string& display = {});
};

// Blocks until the X window manager has handled all that was asked on `xcbConnection` (an
// xcb_connection_t: the toolkit's own, whose windows were just hidden) before the call: it
// answers a request of its own. False when none answered within a second (none runs). Any
// thread.
bool awaitWindowManager(void* xcbConnection);

// Hands a window to the X window manager's move while the left button is down on it: the
// pointer's travel from (`x`, `y`), a point of the window in device pixels, moves the window.
// `xcbConnection` is the one that owns the window and the button's grab. False when the window
// manager moves no windows for others. Main thread.
bool startWindowMove(void* xcbConnection, std::uint64_t window, int x, int y);

// Asks the X window manager to make `window` (shown and managed) the active one, as an
// application's _NET_ACTIVE_WINDOW request made for the user's action at `time` (X server
// time). A window manager that prevents focus stealing grants it unless the user did something
// since. False when the window manager has no such request. Main thread.
bool requestActivation(void* xcbConnection, std::uint64_t window, std::uint32_t time);

// The X server's time now, asked on a connection of its own (`display`, or $DISPLAY when
// empty): the time of a request that came from outside X, such as a link. 0 when no display
// answers. Any thread.
std::uint32_t serverTime(const std::string& display = {});

} // namespace velmo
