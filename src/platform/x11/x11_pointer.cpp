/*
 * Asks the server for the pointer's place, button mask and cursor picture, with a blocking round
 * trip for each question. The constructor settles once whether XFixes can be used, and cursor()
 * relies on that answer, while state() needs only the core protocol and works without it. Nothing
 * is cached between calls, and the cursor's pixels are copied out before the reply that holds them
 * is freed.
 */
#include "platform/x11/x11_pointer.h"

#include <bit>
#include <cstring>
#include <xcb/xfixes.h>

namespace velmo::x11 {

static_assert(std::endian::native == std::endian::little, "cursor words are read as BGRA bytes");

Pointer::Pointer(Connection& connection) : connection_(connection) {
    auto* c = connection.get();
    if (!connection.extensionEvent(&xcb_xfixes_id)) return;
    // XFixes expects a client to exchange versions before its other requests, so this comes ahead
    // of any cursor request.
    Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    xfixes_ = version && version->major_version >= 1;
}

std::optional<PointerState> Pointer::state() {
    auto* c = connection_.get();
    Reply<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_.root()), nullptr));
    if (!reply) return std::nullopt;
    return PointerState{{double(reply->root_x), double(reply->root_y)}, reply->mask};
}

std::optional<CursorPicture> Pointer::cursor() {
    if (!xfixes_) return std::nullopt;
    auto* c = connection_.get();
    Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply || reply->width == 0 || reply->height == 0) return std::nullopt;
    int width = reply->width;
    int height = reply->height;
    // The length counts 32-bit words: a 24 × 24 cursor needs 576. With fewer, the copy below would
    // read past the reply.
    if (xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()) < width * height)
        return std::nullopt;
    // Already premultiplied ARGB words, which are B, G, R, A bytes on this little-endian layout.
    const auto* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    CursorPicture picture;
    // `stride` counts bytes and `pixels` counts words, so the rows are copied one by one.
    picture.image = ImageBuffer::make(width, height, [&](std::uint8_t* data, int stride) {
        for (int y = 0; y < height; ++y)
            std::memcpy(data + std::ptrdiff_t(y) * stride, pixels + std::ptrdiff_t(y) * width,
                        std::size_t(width) * 4);
    });
    picture.hotSpot = {double(reply->xhot), double(reply->yhot)};
    picture.serial = reply->cursor_serial;
    return picture;
}

} // namespace velmo::x11
