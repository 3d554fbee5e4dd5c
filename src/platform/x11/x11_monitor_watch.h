#pragma once

// Tells a display or area capture that its monitor changed size or place (a new mode, a monitor
// added beside it), which the take's fixed picture size and pointer positions can't follow. It
// reads the root window's ConfigureNotify on a connection of its own, so the capture's own
// events are untouched; the monitors are read again only after such an event.
//
// Threads: made and asked on the capture thread.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"

#include <string>

namespace velmo::x11 {

class MonitorWatch {
public:
    // Throws VelmoError when the display can't be reached.
    MonitorWatch(const std::string& display, Monitor watched);

    // Never blocks: whether the monitor no longer has the frame it had at the start (or is gone).
    bool changed();

private:
    Connection connection_;
    Monitor watched_;
    bool changed_ = false;
};

} // namespace velmo::x11
