#pragma once

// The root's own background (its colour or picture) as it lies under the windows, which the
// root's pixels never show there: painted on demand into an off-screen window of ours whose
// background is its parent's, and read from that window's Composite pixmap. The window lies left
// of the root by a whole number of the background's tiles, so that its tile lines up with the
// root's over the area: the width over which the painted rows repeat, else the width of the
// picture the desktop names, else the screen's width (a wallpaper as wide as the screen). Needs the
// root's subwindows redirected, and no compositing manager (which would stop the painting). Used
// on one thread.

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
    // The background may have changed: its tile is measured again before the next read.
    // `tileWidth`: the width of the picture the desktop names as its background, 0 for none.
    void backgroundChanged(int tileWidth) {
        tileWidth_ = tileWidth;
        aligned_ = false;
    }
    // Paints and copies `box` (root pixels, inside the area) through `segment`; its rows start
    // at the segment's beginning, box.width pixels each. Null when the server refused.
    const std::uint8_t* read(const PixelBox& box, ShmSegment& segment);

private:
    // Paints the whole window and reads it; null when refused.
    const std::uint8_t* paint(const PixelBox& local, ShmSegment& segment);
    // Moves the window left of the root by a whole number of tiles `period` pixels wide.
    void place(int period);
    void align(ShmSegment& segment);

    Connection& connection_;
    PixelBox area_;
    xcb_window_t window_ = XCB_NONE;
    xcb_pixmap_t pixmap_ = XCB_NONE;
    int tileWidth_ = 0;
    bool aligned_ = false;
    Reply<xcb_get_image_reply_t> copy_; // without shared memory
};

// The least shift that leaves every row of the picture (rows `stride` pixels apart) as it is, as
// far as it can tell: 0 when no shift up to half its width does.
int rowPeriod(const std::uint32_t* pixels, int width, int height, int stride);

} // namespace velmo::x11
