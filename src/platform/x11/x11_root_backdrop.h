#pragma once

// The root's own background (its colour or picture) as it lies under the windows, which the
// root's pixels never show there: painted on demand into an off-screen window of ours whose
// background is its parent's, and read from that window's Composite pixmap. The window lies one
// screen width left of the root, so a wallpaper as wide as the screen (or any tile whose width
// divides it) lines up. Needs the root's subwindows redirected, and no compositing manager (which
// would stop the painting). Used on one thread.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_frame_composer.h"

#include <cstdint>

namespace velmo::x11 {

class ShmSegment;

class RootBackdrop {
public:
    // area: the captured part of the root, in root pixels.
    RootBackdrop(Connection& connection, PixelBox area);
    ~RootBackdrop();
    RootBackdrop(const RootBackdrop&) = delete;
    RootBackdrop& operator=(const RootBackdrop&) = delete;

    // Our window, which the windows on screen leave out.
    xcb_window_t window() const { return window_; }
    // Paints and copies `box` (root pixels, inside the area) through `segment`; its rows start
    // at the segment's beginning, box.width pixels each. Null when the server refused.
    const std::uint8_t* read(const PixelBox& box, ShmSegment& segment);

private:
    Connection& connection_;
    PixelBox area_;
    xcb_window_t window_ = XCB_NONE;
    xcb_pixmap_t pixmap_ = XCB_NONE;
    Reply<xcb_get_image_reply_t> copy_; // without shared memory
};

} // namespace velmo::x11
