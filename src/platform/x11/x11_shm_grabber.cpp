#include "platform/x11/x11_shm_grabber.h"

#include "model/velmo_error.h"

#include <algorithm>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

namespace velmo::x11 {

namespace {

bool thirtyTwoBitsPerPixel(Connection& connection) {
    const auto* setup = xcb_get_setup(connection.get());
    auto depth = connection.screen()->root_depth;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
    return false;
}

} // namespace

ImageBuffer copyOpaque(const std::uint8_t* source, int width, int height, int stride, int outWidth,
                       int outHeight) {
    return ImageBuffer::make(outWidth, outHeight, [&](std::uint8_t* data, int outStride) {
        if (width == outWidth && height == outHeight) {
            for (int y = 0; y < height; ++y) {
                auto* out = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * outStride);
                const auto* in =
                    reinterpret_cast<const std::uint32_t*>(source + std::ptrdiff_t(y) * stride);
                for (int x = 0; x < width; ++x)
                    out[x] = in[x] | 0xFF000000u;
            }
            return;
        }
        std::vector<int> columns(static_cast<std::size_t>(outWidth));
        for (int x = 0; x < outWidth; ++x)
            columns[std::size_t(x)] = std::min(width - 1, int(std::int64_t(x) * width / outWidth));
        for (int y = 0; y < outHeight; ++y) {
            int sy = std::min(height - 1, int(std::int64_t(y) * height / outHeight));
            auto* out = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * outStride);
            const auto* in =
                reinterpret_cast<const std::uint32_t*>(source + std::ptrdiff_t(sy) * stride);
            for (int x = 0; x < outWidth; ++x)
                out[x] = in[columns[std::size_t(x)]] | 0xFF000000u;
        }
    });
}

ShmGrabber::ShmGrabber(Connection& connection, int maxWidth, int maxHeight)
    : connection_(connection) {
    if (!thirtyTwoBitsPerPixel(connection))
        throw VelmoError("This display's colour depth can't be recorded. Use a 24-bit display.");
    capacity_ = std::size_t(maxWidth) * std::size_t(maxHeight) * 4;
    if (!connection.extensionEvent(&xcb_shm_id)) return;
    auto* c = connection.get();
    Reply<xcb_shm_query_version_reply_t> version(
        xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!version) return;
    shmId_ = ::shmget(IPC_PRIVATE, capacity_, IPC_CREAT | 0600);
    if (shmId_ < 0) return;
    void* memory = ::shmat(shmId_, nullptr, 0);
    if (memory == reinterpret_cast<void*>(-1)) {
        ::shmctl(shmId_, IPC_RMID, nullptr);
        shmId_ = -1;
        return;
    }
    memory_ = static_cast<std::uint8_t*>(memory);
    segment_ = xcb_generate_id(c);
    Reply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_shm_attach_checked(c, segment_, std::uint32_t(shmId_), 0)));
    // Marked for removal at once: the segment goes away with the last user, even after a crash.
    ::shmctl(shmId_, IPC_RMID, nullptr);
    if (error) {
        ::shmdt(memory_);
        memory_ = nullptr;
        segment_ = 0;
    }
}

ShmGrabber::~ShmGrabber() {
    if (segment_) {
        xcb_shm_detach(connection_.get(), segment_);
        xcb_flush(connection_.get());
    }
    if (memory_) ::shmdt(memory_);
}

ImageBuffer ShmGrabber::grab(xcb_drawable_t drawable, int x, int y, int width, int height,
                             int outWidth, int outHeight, HostTime* taken) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) return {};
    auto asked = Clock::monotonic().now();
    auto answered = [&] {
        if (taken) *taken = asked + (Clock::monotonic().now() - asked) / 2;
    };
    auto* c = connection_.get();
    auto w = static_cast<std::uint16_t>(width);
    auto h = static_cast<std::uint16_t>(height);
    auto sx = static_cast<std::int16_t>(x);
    auto sy = static_cast<std::int16_t>(y);
    if (segment_ && std::size_t(width) * std::size_t(height) * 4 <= capacity_) {
        Reply<xcb_shm_get_image_reply_t> reply(
            xcb_shm_get_image_reply(c,
                                    xcb_shm_get_image(c, drawable, sx, sy, w, h, ~0u,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
                                    nullptr));
        answered();
        if (!reply) return {};
        return copyOpaque(memory_, width, height, width * 4, outWidth, outHeight);
    }
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, sx, sy, w, h, ~0u), nullptr));
    answered();
    if (!reply) return {};
    if (xcb_get_image_data_length(reply.get()) < width * height * 4) return {};
    return copyOpaque(xcb_get_image_data(reply.get()), width, height, width * 4, outWidth,
                      outHeight);
}

} // namespace velmo::x11
