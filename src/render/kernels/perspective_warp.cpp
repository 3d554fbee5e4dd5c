/*
 * Draws a picture through a perspective transform by working backwards: each destination pixel the
 * result can reach is carried through the inverse transform to a place in the source, sampled
 * there bilinearly, and blended over what dst already holds. Rows are split among the threads.
 * Outside its edges the source counts as transparent, so the warped border fades out instead of
 * ending in hard steps.
 */
#include "render/kernels/perspective_warp.h"

#include "render/kernels/pixel_math.h"
#include "render/scene/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmo {

void warpOver(QImage& dst, const QImage& src, QPointF origin, const QTransform& transform) {
    bool invertible = false;
    const QTransform inverse = transform.inverted(&invertible);
    if (!invertible || src.isNull() || dst.isNull()) return;
    const QImage source = src.format() == QImage::Format_ARGB32_Premultiplied
                              ? src
                              : src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Only the rows and columns the warped picture can reach.
    const QRect reach = transform.mapRect(QRectF(origin, QSizeF(source.size())))
                            .toAlignedRect()
                            .intersected(dst.rect());
    if (reach.isEmpty()) return;
    const int w = source.width(), h = source.height();
    const uint8_t* bits = source.constBits();
    const std::ptrdiff_t stride = source.bytesPerLine();
    // A source pixel, transparent outside the picture.
    auto at = [&](int x, int y) -> uint32_t {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return reinterpret_cast<const uint32_t*>(bits + y * stride)[x];
    };
    dst.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(reach.height(), [&](int begin, int end) {
        for (int y = reach.top() + begin; y < reach.top() + end; ++y) {
            auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y));
            // Sampling is at pixel centres, hence the half added to x and y here and taken off
            // again in source space.
            const double qy = y + 0.5;
            // Along a row the homogeneous coordinates change linearly.
            double hx = inverse.m11() * (reach.left() + 0.5) + inverse.m21() * qy + inverse.m31();
            double hy = inverse.m12() * (reach.left() + 0.5) + inverse.m22() * qy + inverse.m32();
            double hz = inverse.m13() * (reach.left() + 0.5) + inverse.m23() * qy + inverse.m33();
            for (int x = reach.left(); x <= reach.right();
                 ++x, hx += inverse.m11(), hy += inverse.m12(), hz += inverse.m13()) {
                // Near zero the divide below has no usable result; continue still runs the loop's
                // increments, so the next pixel starts from the right coordinates.
                if (std::abs(hz) < 1e-12) continue;
                const double px = hx / hz - origin.x() - 0.5;
                const double py = hy / hz - origin.y() - 0.5;
                // At −1 or less, or at the size or more, none of the four neighbours carries
                // weight from inside the source. The test also bounds the values before they
                // become ints.
                if (px <= -1 || py <= -1 || px >= w || py >= h) continue;
                // floor, unlike truncation, keeps the weights positive left of the edge: px =
                // −0.25 gives x0 = −1 and wx = 192.
                const double fx = std::floor(px), fy = std::floor(py);
                const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
                const uint32_t wx = static_cast<uint32_t>((px - fx) * 256);
                const uint32_t wy = static_cast<uint32_t>((py - fy) * 256);
                uint32_t s;
                // With all four neighbours inside, pixels are read directly; at the border at()
                // supplies zeros for those outside.
                if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
                    const auto* r0 = reinterpret_cast<const uint32_t*>(bits + y0 * stride) + x0;
                    const auto* r1 =
                        reinterpret_cast<const uint32_t*>(bits + (y0 + 1) * stride) + x0;
                    s = pixel::bilinear(r0[0], r0[1], r1[0], r1[1], wx, wy);
                } else {
                    s = pixel::bilinear(at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1),
                                        at(x0 + 1, y0 + 1), wx, wy);
                }
                out[x] = pixel::over(out[x], s);
            }
        }
    });
}

} // namespace velmo
