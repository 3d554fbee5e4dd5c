#pragma once

// A MIT-SHM segment shared with the X server, which copies pictures straight into it, so the
// pixels never travel through the socket. One thread at a time.

#include "platform/x11/x11_connection.h"

#include <cstddef>
#include <cstdint>
#include <xcb/shm.h>

namespace velmo::x11 {

class ShmSegment {
public:
    // Room for `bytes`. Unusable (usable() false) when the server offers no shared memory or
    // refuses the segment; callers then fall back to plain GetImage.
    ShmSegment(Connection& connection, std::size_t bytes);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    bool usable() const { return segment_ != 0; }
    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return memory_; }

    // Copies (x, y, width, height) of `drawable` in Z format, rows packed, to `offset` bytes into
    // the segment. False when the server refused (the drawable is gone, the rectangle lies
    // outside it) or the picture does not fit.
    bool get(xcb_drawable_t drawable, int x, int y, int width, int height, std::size_t offset = 0);

private:
    Connection& connection_;
    std::size_t size_ = 0;
    std::uint8_t* memory_ = nullptr;
    xcb_shm_seg_t segment_ = 0;
};

// The same copy through the socket, for servers without shared memory; null when refused.
Reply<xcb_get_image_reply_t> getImage(Connection& connection, xcb_drawable_t drawable, int x, int y,
                                      int width, int height);

// Whether the server keeps pixels of this depth in 32 bits each (the formats captured here).
bool thirtyTwoBitsPerPixel(Connection& connection, int depth);

} // namespace velmo::x11
