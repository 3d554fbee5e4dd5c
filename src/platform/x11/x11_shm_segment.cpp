/*
 * Fetches pixels from the X server in two ways: into memory shared with it, or inside a reply over
 * the socket. The segment's constructor either completes the whole set-up or leaves the segment ID
 * at 0, which get() and usable() both check. Both ways assume four bytes per pixel, which
 * thirtyTwoBitsPerPixel() lets callers confirm beforehand.
 */
#include "platform/x11/x11_shm_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace velmo::x11 {

bool thirtyTwoBitsPerPixel(Connection& connection, int depth) {
    const auto* setup = xcb_get_setup(connection.get());
    // Depth and storage differ: depth 24 may be kept in 32 bits or packed in 24. A depth the
    // server doesn't list counts as no.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
    return false;
}

Reply<xcb_get_image_reply_t> getImage(Connection& connection, xcb_drawable_t drawable, int x, int y,
                                      int width, int height) {
    auto* c = connection.get();
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    // Callers read width * height * 4 bytes, 20,000 for 100 × 50; a shorter reply is treated as a
    // refusal.
    if (reply && xcb_get_image_data_length(reply.get()) < width * height * 4) reply.reset();
    return reply;
}

ShmSegment::ShmSegment(Connection& connection, std::size_t bytes)
    : connection_(connection), size_(bytes) {
    if (bytes == 0 || !connection.extensionEvent(&xcb_shm_id)) return;
    auto* c = connection.get();
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!version) return;
    int id = ::shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return;
    void* memory = ::shmat(id, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        ::shmctl(id, IPC_RMID, nullptr);
        return;
    }
    memory_ = static_cast<std::uint8_t*>(memory);
    segment_ = xcb_generate_id(c);
    // Waiting for the answer matters: the server has attached, or refused, before the ID is marked
    // for removal below.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_shm_attach_checked(c, segment_, std::uint32_t(id), 0)));
    // Marked for removal at once: the segment goes away with the last user, even after a crash.
    ::shmctl(id, IPC_RMID, nullptr);
    // Undone completely, so that usable() says no and the destructor has nothing left to release.
    if (error) {
        ::shmdt(memory_);
        memory_ = nullptr;
        segment_ = 0;
    }
}

ShmSegment::~ShmSegment() {
    // Detaching needs a live connection, while the mapping is this process's own and is released
    // either way.
    if (segment_ && !connection_.broken()) {
        xcb_shm_detach(connection_.get(), segment_);
        xcb_flush(connection_.get());
    }
    if (memory_) ::shmdt(memory_);
}

bool ShmSegment::get(xcb_drawable_t drawable, int x, int y, int width, int height,
                     std::size_t offset) {
    // The server writes from `offset` on, so the end of the picture must fit too: 64 × 64 at
    // offset 4096 needs 20,480 bytes.
    if (!segment_ || width <= 0 || height <= 0 ||
        offset + std::size_t(width) * std::size_t(height) * 4 > size_)
        return false;
    auto* c = connection_.get();
    // The reply comes after the pixels are written, so data() can be read once this returns, until
    // another get() overwrites them.
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, std::uint32_t(offset)),
        nullptr));
    return reply != nullptr;
}

} // namespace velmo::x11
