#pragma once

// Copies a rectangle of a drawable (the root window, or a window's composited pixmap) into
// premultiplied BGRA through a MIT-SHM segment, so the pixels never travel through the socket.
// Falls back to plain GetImage when the server offers no shared memory. One thread at a time.

#include "platform/media/image_buffer.h"
#include "platform/process/clock.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_shm_segment.h"

#include <cstdint>

namespace velmo::x11 {

class ShmGrabber {
public:
    // Room for pictures up to maxWidth × maxHeight. Throws VelmoError when the screen's pixel
    // format is not 32 bits per pixel.
    ShmGrabber(Connection& connection, int maxWidth, int maxHeight);
    ShmGrabber(const ShmGrabber&) = delete;
    ShmGrabber& operator=(const ShmGrabber&) = delete;

    bool usesSharedMemory() const { return segment_.usable(); }

    // The pixels of (x, y, width, height) of `drawable`, scaled to outWidth × outHeight when the
    // sizes differ, opaque. A null buffer when the server refused (the drawable is gone or the
    // rectangle lies outside it). `taken`, when given, receives the host-clock time at which the
    // server copied the pixels: halfway between the request and its reply. With `fit`, the
    // pixels keep their proportions inside the out size (copyOpaqueFitted()).
    ImageBuffer grab(xcb_drawable_t drawable, int x, int y, int width, int height, int outWidth,
                     int outHeight, HostTime* taken = nullptr, bool fit = false);

private:
    Connection& connection_;
    ShmSegment segment_;
};

} // namespace velmo::x11
