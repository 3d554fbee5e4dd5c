/*
 * Reports when the watched monitor has moved, changed size or gone, looking up the monitor list
 * only after the server announces a change to the root window.
 */
#include "platform/x11/x11_monitor_watch.h"

#include <cstdlib>

namespace velmo::x11 {

MonitorWatch::MonitorWatch(const std::string& display, Monitor watched)
    : connection_(display), watched_(std::move(watched)) {
    auto* c = connection_.get();
    std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, connection_.root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

bool MonitorWatch::changed() {
    // Once true, the answer stays true, even if the monitor comes back.
    if (changed_) return true;
    bool resized = false;
    while (auto* event = xcb_poll_for_event(connection_.get())) {
        if ((event->response_type & 0x7F) == XCB_CONFIGURE_NOTIFY) resized = true;
        std::free(event);
    }
    if (!resized) return false;
    for (const auto& m : Desktop(connection_).monitors())
        if (m.id == watched_.id) {
            changed_ = !(m.frame == watched_.frame);
            return changed_;
        }
    // No listed monitor has the watched id, which counts as a change.
    changed_ = true;
    return true;
}

} // namespace velmo::x11
