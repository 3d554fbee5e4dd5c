/*
 * Scales one image into an area of another with bilinear sampling and composites it over what is
 * already there, optionally darkening it by distance from a centre. Source positions and weights
 * are worked out once per column and once per row, then only read while ranges of rows are
 * processed.
 */
#include "render/screen_blit.h"

#include "render/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmo {

// Zero up to the inner radius, then a straight ramp to alpha at the outer one: with inner 100,
// outer 300 and alpha 0.4, a distance of 150 gives 0.1. If outer is not beyond inner, the ramp
// becomes a hard step, which also avoids dividing by zero.
double EdgeShade::at(double x, double y) const {
    const double r = std::hypot(x - centre.x(), y - centre.y());
    if (r <= inner) return 0;
    if (r >= outer || outer <= inner) return alpha;
    return alpha * (r - inner) / (outer - inner);
}

namespace {

struct Tap {
    int i0, i1;
    uint32_t w; // weight of i1 in 1/256
};

// Maps pixel centres back to the source. At scale 2 and offset 0, pixel 3 falls at 3.5 / 2 - 0.5 =
// 1.25: pixels 1 and 2, with weight 64 for the second. Clamping repeats the border pixels outside
// the source.
std::vector<Tap> taps(int first, int count, double scale, double offset, int limit) {
    std::vector<Tap> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double s = std::clamp((first + i + 0.5 - offset) / scale - 0.5, 0.0,
                                    static_cast<double>(limit - 1));
        const int i0 = static_cast<int>(s);
        out[i] = {i0, std::min(i0 + 1, limit - 1),
                  static_cast<uint32_t>(std::lround((s - i0) * 256))};
        // A weight that rounds up to 256 means the next pixel alone, so weights stay within 0 to
        // 255.
        if (out[i].w == 256) out[i] = {out[i].i1, out[i].i1, 0};
    }
    return out;
}

} // namespace

void blitScaled(QImage& dst, const QImage& src, QPointF scale, QPointF offset, QRect area,
                const std::optional<EdgeShade>& shade) {
    area = area.intersected(dst.rect());
    // Written as a negated comparison so that NaN scales are turned away too.
    if (area.isEmpty() || src.isNull() || !(scale.x() > 0) || !(scale.y() > 0)) return;
    const QImage source = src.format() == QImage::Format_ARGB32_Premultiplied
                              ? src
                              : src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    dst.bits(); // detach once, before the threads write
    const auto xs = taps(area.left(), area.width(), scale.x(), offset.x(), source.width());
    const auto ys = taps(area.top(), area.height(), scale.y(), offset.y(), source.height());
    RenderContext::shared().forRanges(area.height(), [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const Tap ty = ys[row];
            const auto* r0 = source.constScanLine(ty.i0);
            const auto* r1 = source.constScanLine(ty.i1);
            const int y = area.top() + row;
            auto* out = dst.scanLine(y) + area.left() * 4;
            const uint32_t wy1 = ty.w, wy0 = 256 - ty.w;
            for (int col = 0; col < area.width(); ++col, out += 4) {
                const Tap tx = xs[col];
                const uint32_t wx1 = tx.w, wx0 = 256 - tx.w;
                const uint8_t* a = r0 + tx.i0 * 4;
                const uint8_t* b = r0 + tx.i1 * 4;
                const uint8_t* c = r1 + tx.i0 * 4;
                const uint8_t* d = r1 + tx.i1 * 4;
                // The weights multiply to a total of 65536, so adding 32768 and shifting by 16
                // rounds to nearest. The largest sum fits in 32 bits.
                uint32_t px[4];
                for (int k = 0; k < 4; ++k)
                    px[k] = ((a[k] * wx0 + b[k] * wx1) * wy0 + (c[k] * wx0 + d[k] * wx1) * wy1 +
                             32768) >>
                            16;
                if (shade) {
                    const double s = shade->at(area.left() + col + 0.5, y + 0.5);
                    if (s > 0) {
                        // Same as laying black at opacity s over the pixel: at 0.25 an opaque 200
                        // becomes 150, and a fully transparent pixel gets alpha 64. Byte 3 is
                        // alpha, which assumes a little-endian machine.
                        const uint32_t keep = static_cast<uint32_t>(std::lround((1 - s) * 256));
                        for (int k = 0; k < 3; ++k)
                            px[k] = (px[k] * keep + 128) >> 8;
                        px[3] += static_cast<uint32_t>(
                            std::lround(s * (255 - std::min<uint32_t>(px[3], 255))));
                    }
                }
                if (px[3] >= 255) {
                    for (int k = 0; k < 4; ++k)
                        out[k] = static_cast<uint8_t>(std::min<uint32_t>(px[k], 255));
                } else if (px[3] > 0) {
                    // Source-over for premultiplied colour: with alpha 128, a destination of 200
                    // contributes 100. Opaque pixels skip this, and fully transparent ones leave
                    // the destination alone.
                    const uint32_t inv = 255 - px[3];
                    for (int k = 0; k < 4; ++k)
                        out[k] = static_cast<uint8_t>(px[k] + (out[k] * inv + 127) / 255);
                }
            }
        }
    });
}

} // namespace velmo
