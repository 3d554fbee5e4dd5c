#include "platform/x11/x11_shm_grabber.h"

#include "model/velmo_error.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace velmo::x11 {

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
    : connection_(connection),
      segment_(connection, thirtyTwoBitsPerPixel(connection, connection.screen()->root_depth)
                               ? std::size_t(maxWidth) * std::size_t(maxHeight) * 4
                               : 0) {
    if (!thirtyTwoBitsPerPixel(connection, connection.screen()->root_depth))
        throw VelmoError("This display's colour depth can't be recorded. Use a 24-bit display.");
}

ImageBuffer ShmGrabber::grab(xcb_drawable_t drawable, int x, int y, int width, int height,
                             int outWidth, int outHeight, HostTime* taken) {
    if (width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) return {};
    auto asked = Clock::monotonic().now();
    auto answered = [&] {
        if (taken) *taken = asked + (Clock::monotonic().now() - asked) / 2;
    };
    if (segment_.usable() && std::size_t(width) * std::size_t(height) * 4 <= segment_.size()) {
        bool got = segment_.get(drawable, x, y, width, height);
        answered();
        if (!got) return {};
        return copyOpaque(segment_.data(), width, height, width * 4, outWidth, outHeight);
    }
    auto reply = getImage(connection_, drawable, x, y, width, height);
    answered();
    if (!reply) return {};
    return copyOpaque(xcb_get_image_data(reply.get()), width, height, width * 4, outWidth,
                      outHeight);
}

} // namespace velmo::x11
