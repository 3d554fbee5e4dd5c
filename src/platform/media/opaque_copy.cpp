#include "platform/media/opaque_copy.h"

#include <algorithm>
#include <vector>

namespace velmo {

ImageBuffer copyOpaque(const std::uint8_t* source, int width, int height, int stride, int outWidth,
                       int outHeight) {
    return ImageBuffer::make(outWidth, outHeight, [&](std::uint8_t* data, int outStride) {
        if (width == outWidth && height == outHeight) {
            for (int y = 0; y < height; ++y)
                copyOpaqueRow(data + std::ptrdiff_t(y) * outStride,
                              source + std::ptrdiff_t(y) * stride, width);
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

} // namespace velmo
