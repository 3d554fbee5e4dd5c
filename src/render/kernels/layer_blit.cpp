/*
 * Composites a picture onto a frame without scaling. The clip is cut to both pictures and broken
 * into one-row spans, which the context's threads then share. Blending works on packed
 * premultiplied pixels, and placing a layer under is the same blend with its arguments swapped.
 */
#include "render/kernels/layer_blit.h"

#include "render/scene/render_context.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace velmo {

namespace {

// x × a / 255 per channel, rounded as the raster engine rounds.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    // Two channels at a time sit in 16-bit lanes, and (t + t / 256 + 128) / 256 stands in for a
    // rounded t / 255: 200 × 128 = 25600 becomes 25828 >> 8 = 100.
    std::uint32_t t = (x & 0x00FF00FFu) * a;
    t = ((t + ((t >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    x = ((x >> 8) & 0x00FF00FFu) * a;
    x = (x + ((x >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return x | t;
}

// `top` over `bottom`.
inline std::uint32_t over(std::uint32_t bottom, std::uint32_t top) {
    if (top >= 0xFF000000u) return top;
    if (top == 0) return bottom;
    // Premultiplied channels never exceed their alpha, so this sum stays within 255 and cannot
    // carry into the next channel.
    return top + byteMul(bottom, 255 - (top >> 24));
}

} // namespace

void blitLayer(QImage& dst, const QImage& src, QPoint at, const QRegion& clip, LayerPlace place) {
    const QRegion area = clip.intersected(QRect(at, src.size())).intersected(dst.rect());
    if (area.isEmpty()) return;
    // One row span at a time, so the threads share rows however the region is cut.
    struct Span {
        int y, x0, x1;
    };
    std::vector<Span> spans;
    for (const QRect& r : area)
        for (int y = r.top(); y <= r.bottom(); ++y)
            spans.push_back({y, r.left(), r.right() + 1});
    std::uint8_t* bits = dst.bits();
    const qsizetype dstStride = dst.bytesPerLine();
    const std::uint8_t* from = src.constBits();
    const qsizetype srcStride = src.bytesPerLine();
    RenderContext::shared().forRanges(int(spans.size()), [&](int begin, int end) {
        for (int i = begin; i < end; ++i) {
            const Span& s = spans[std::size_t(i)];
            auto* d = reinterpret_cast<std::uint32_t*>(bits + s.y * dstStride);
            // Shifting the row by at.x() lets p and d share destination columns: with at.x() 10,
            // p[10] is the source's column 0.
            const auto* p =
                reinterpret_cast<const std::uint32_t*>(from + (s.y - at.y()) * srcStride) - at.x();
            if (place == LayerPlace::replace)
                std::memcpy(d + s.x0, p + s.x0, std::size_t(s.x1 - s.x0) * sizeof(std::uint32_t));
            else if (place == LayerPlace::over)
                for (int x = s.x0; x < s.x1; ++x)
                    d[x] = over(d[x], p[x]);
            else
                for (int x = s.x0; x < s.x1; ++x)
                    d[x] = over(p[x], d[x]);
        }
    });
}

} // namespace velmo
