#pragma once

// The pixels of one redirected top-level window, copied from its Composite pixmap only where
// XDamage reported a change: the rows of the damaged box are fetched whole, straight into a
// shared-memory buffer of the window's size (a plain copy when the server has no shared memory).
// Made when the window shows with a new pixmap, dropped when it hides, resizes or goes away.
// Used on one thread.

#include "platform/media/image_buffer.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_frame_composer.h"
#include "platform/x11/x11_shm_segment.h"

#include <cstdint>
#include <memory>
#include <vector>
#include <xcb/damage.h>

namespace velmo::x11 {

class WindowPixels {
public:
    // `width` × `height`: the window's size with its border.
    WindowPixels(Connection& connection, xcb_window_t window, int width, int height);
    ~WindowPixels();
    WindowPixels(const WindowPixels&) = delete;
    WindowPixels& operator=(const WindowPixels&) = delete;

    xcb_damage_damage_t damage() const { return damage_; }
    // A DamageNotify's box, in window coordinates.
    void damaged(const PixelBox& box);
    // Copies what changed since the last fetch; the box that changed, in window coordinates (empty
    // when nothing changed or the server refused, e.g. the window just went away).
    PixelBox fetch();
    // Whether a complete picture has been fetched.
    bool ready() const { return ready_; }
    BgraView view() const;

private:
    Connection& connection_;
    xcb_window_t window_;
    int width_;
    int height_;
    xcb_pixmap_t pixmap_ = XCB_NONE;
    xcb_damage_damage_t damage_ = 0;
    PixelBox pending_;
    bool ready_ = false;
    std::unique_ptr<ShmSegment> segment_;
    std::vector<std::uint8_t> copy_; // without shared memory
};

} // namespace velmo::x11
