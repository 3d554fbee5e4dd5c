/*
 * Both copies pass ImageBuffer::make a callback that fills the new buffer, and scaleInto writes
 * the picture for each. copyOpaque gives it the whole buffer as its place; copyOpaqueFitted gives
 * it the centred one from fittedPlace, after painting the bars. Each pixel written ends with alpha
 * 255.
 */
#include "platform/media/opaque_copy.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmo {
namespace {

// `source` scaled by nearest neighbour into `place` of a buffer of `outStride` bytes a row.
void scaleInto(std::uint8_t* data, int outStride, const std::uint8_t* source, int width, int height,
               int stride, const FittedPlace& place) {
    // Row by row, since the two strides may differ.
    if (width == place.width && height == place.height) {
        for (int y = 0; y < height; ++y)
            copyOpaqueRow(data + std::ptrdiff_t(y + place.y) * outStride + place.x * 4,
                          source + std::ptrdiff_t(y) * stride, width);
        return;
    }
    std::vector<int> columns(static_cast<std::size_t>(place.width));
    // The 64-bit product can't overflow. Three columns into five read 0, 0, 1, 1, 2.
    for (int x = 0; x < place.width; ++x)
        columns[std::size_t(x)] = std::min(width - 1, int(std::int64_t(x) * width / place.width));
    for (int y = 0; y < place.height; ++y) {
        int sy = std::min(height - 1, int(std::int64_t(y) * height / place.height));
        auto* out = reinterpret_cast<std::uint32_t*>(
            data + std::ptrdiff_t(y + place.y) * outStride + place.x * 4);
        const auto* in =
            reinterpret_cast<const std::uint32_t*>(source + std::ptrdiff_t(sy) * stride);
        for (int x = 0; x < place.width; ++x)
            out[x] = in[columns[std::size_t(x)]] | 0xFF000000u;
    }
}

} // namespace

ImageBuffer copyOpaque(const std::uint8_t* source, int width, int height, int stride, int outWidth,
                       int outHeight) {
    return ImageBuffer::make(outWidth, outHeight, [&](std::uint8_t* data, int outStride) {
        scaleInto(data, outStride, source, width, height, stride, {0, 0, outWidth, outHeight});
    });
}

FittedPlace fittedPlace(int width, int height, int outWidth, int outHeight) {
    const FittedPlace whole{0, 0, outWidth, outHeight};
    // An empty source has no proportions and would divide by zero below.
    if (width <= 0 || height <= 0) return whole;
    // The smaller ratio lets both sides fit: 1000 × 500 into 800 × 600 scales by 0.8 to 800 × 400,
    // at y = 100.
    const double scale = std::min(double(outWidth) / width, double(outHeight) / height);
    // A very thin picture could round to nothing, so a side keeps at least one pixel. std::clamp
    // needs outWidth and outHeight of 1 or more.
    const int w = std::clamp(int(std::lround(width * scale)), 1, outWidth);
    const int h = std::clamp(int(std::lround(height * scale)), 1, outHeight);
    // Sizes rounded to even pixels differ by a pixel or so: no bars for that.
    if (outWidth - w <= 1 && outHeight - h <= 1) return whole;
    // An odd remainder leaves the wider bar right or below.
    return {(outWidth - w) / 2, (outHeight - h) / 2, w, h};
}

ImageBuffer copyOpaqueFitted(const std::uint8_t* source, int width, int height, int stride,
                             int outWidth, int outHeight) {
    const auto place = fittedPlace(width, height, outWidth, outHeight);
    return ImageBuffer::make(outWidth, outHeight, [&](std::uint8_t* data, int outStride) {
        // Without bars scaleInto covers every pixel, so the fill would be wasted.
        if (!(place == FittedPlace{0, 0, outWidth, outHeight}))
            for (int y = 0; y < outHeight; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * outStride);
                std::fill(row, row + outWidth, 0xFF000000u);
            }
        scaleInto(data, outStride, source, width, height, stride, place);
    });
}

} // namespace velmo
