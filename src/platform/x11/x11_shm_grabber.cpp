/*
 * Grabs a rectangle of a drawable and returns it as an opaque image of the asked size. Pixels come
 * through the shared segment when it is usable and large enough, otherwise through the socket, and
 * both ways end in the same copying step. The segment is reused by every grab, so the pixels are
 * copied out before returning.
 */
#include "platform/x11/x11_shm_grabber.h"

#include "model/velmo_error.h"
#include "platform/media/opaque_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmo::x11 {

// The segment is built before the body can throw, so an unsuitable depth asks for 0 bytes and no
// shared memory is made. A 1920 × 1080 maximum takes 8,294,400 bytes.
ShmGrabber::ShmGrabber(Connection& connection, int maxWidth, int maxHeight)
    : connection_(connection),
      segment_(connection, thirtyTwoBitsPerPixel(connection, connection.screen()->root_depth)
                               ? std::size_t(maxWidth) * std::size_t(maxHeight) * 4
                               : 0) {
    if (!thirtyTwoBitsPerPixel(connection, connection.screen()->root_depth))
        throw VelmoError("This display's colour depth can't be recorded. Use a 24-bit display.");
}

ImageBuffer ShmGrabber::grab(xcb_drawable_t drawable, int x, int y, int width, int height,
                             int outWidth, int outHeight, HostTime* taken, bool fit) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) return {};
    auto asked = Clock::monotonic().now();
    // Called straight after the reply, so that scaling doesn't count: asked at 100 ms and answered
    // at 104 ms gives 102 ms.
    auto answered = [&] {
        if (taken) *taken = asked + (Clock::monotonic().now() - asked) / 2;
    };
    if (segment_.usable() && std::size_t(width) * std::size_t(height) * 4 <= segment_.size()) {
        bool got = segment_.get(drawable, x, y, width, height);
        answered();
        // A refused grab is not tried again through the socket.
        if (!got) return {};
        return (fit ? copyOpaqueFitted : copyOpaque)(segment_.data(), width, height, width * 4,
                                                     outWidth, outHeight);
    }
    auto reply = getImage(connection_, drawable, x, y, width, height);
    answered();
    if (!reply) return {};
    return (fit ? copyOpaqueFitted : copyOpaque)(xcb_get_image_data(reply.get()), width, height,
                                                 width * 4, outWidth, outHeight);
}

} // namespace velmo::x11
