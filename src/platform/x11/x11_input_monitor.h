#pragma once

// Global input on X11: the pointer by query, the cursor picture from XFixes, and mouse-down and
// key-down anywhere from XInput 2 raw events. Raw events also see what goes to this program's
// own windows, so a click on a window of this process, or a key while one has the focus, is left
// out.

#include "platform/capture/input_monitor.h"
#include "platform/process/main_loop.h"

#include <memory>
#include <mutex>
#include <string>

namespace velmo::x11 {

class Connection;

class X11InputMonitor final : public InputMonitor {
public:
    // display: the X display name, empty for $DISPLAY. Throws VelmoError when it cannot be
    // reached.
    X11InputMonitor(MainLoop& loop, std::string display);
    ~X11InputMonitor() override;

    Point pointerLocation() override;
    std::optional<CursorImage> currentCursor() override;
    // X11 has no per-application keyboard permission.
    bool keyboardAllowed() override { return true; }
    std::unique_ptr<EventMonitor> addMouseDownMonitor(std::function<void()> handler) override;
    std::unique_ptr<EventMonitor>
    addKeyDownMonitor(std::function<void(const KeyPress&)> handler) override;

private:
    MainLoop& loop_;
    std::string display_;
    std::unique_ptr<Connection> connection_; // queries from the main thread
    Point lastLocation_;
};

} // namespace velmo::x11
