/*
 * Allocates pixel memory once, lets a callback write it, then shares it as read-only bytes;
 * copying a view takes the same path.
 */
#include "platform/media/image_buffer.h"

#include "model/velmo_error.h"
#include "platform/media/pixel_memory.h"

#include <cstring>
#include <new>

namespace velmo {
namespace {

constexpr std::size_t kAlign = 64;

} // namespace

ImageBuffer ImageBuffer::make(int width, int height,
                              const std::function<void(std::uint8_t* data, int stride)>& fill) {
    // Widening before the product avoids int overflow, and the limit of 2^28 pixels also keeps the
    // stride within int.
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > maxPixels)
        throw VelmoError("The picture is too large to process.");
    // Rounds up to a multiple of 64: a width of 100 needs 400 bytes and gets 448.
    int stride = int((std::size_t(width) * 4 + kAlign - 1) / kAlign * kAlign);
    std::size_t bytes = std::size_t(stride) * std::size_t(height);
    std::shared_ptr<std::uint8_t[]> owner = pixelMemory(bytes);
    fill(owner.get(), stride);
    ImageBuffer image;
    image.width_ = width;
    image.height_ = height;
    image.stride_ = stride;
    image.bytes_ = std::move(owner);
    return image;
}

ImageBuffer ImageBuffer::copyOf(const BgraView& view) {
    if (view.empty()) return {};
    return make(view.width, view.height, [&](std::uint8_t* data, int stride) {
        // Copied row by row, since the two strides may differ.
        for (int y = 0; y < view.height; ++y)
            std::memcpy(data + std::ptrdiff_t(y) * stride, view.row(y),
                        std::size_t(view.width) * 4);
    });
}

} // namespace velmo
