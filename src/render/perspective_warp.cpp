/*
 * Paints a picture through a perspective transform over an existing image. It works backwards:
 * each output pixel in reach is mapped through the inverse transform to a point in the source,
 * sampled there from four neighbours and blended over what is already present. Rows are shared out
 * among the render context's threads, which only read the source.
 */
#include "render/perspective_warp.h"

#include "render/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmo {

// dst is blended in place and never converted, so it must already hold four premultiplied bytes
// per pixel in the source's channel order, alpha last.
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
    dst.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(reach.height(), [&](int begin, int end) {
        for (int y = reach.top() + begin; y < reach.top() + end; ++y) {
            auto* out = dst.scanLine(y);
            for (int x = reach.left(); x <= reach.right(); ++x) {
                const double qx = x + 0.5, qy = y + 0.5;
                // The homogeneous divisor varies from pixel to pixel under perspective; near zero
                // the point lies at infinity and has no source position.
                const double wz = inverse.m13() * qx + inverse.m23() * qy + inverse.m33();
                if (std::abs(wz) < 1e-12) continue;
                const double px = (inverse.m11() * qx + inverse.m21() * qy + inverse.m31()) / wz -
                                  origin.x() - 0.5;
                const double py = (inverse.m12() * qx + inverse.m22() * qy + inverse.m32()) / wz -
                                  origin.y() - 0.5;
                // Positions up to one pixel outside are kept, because they still blend with the
                // border pixels and so soften the edge.
                if (px <= -1 || py <= -1 || px >= w || py >= h) continue;
                const int x0 = static_cast<int>(std::floor(px));
                const int y0 = static_cast<int>(std::floor(py));
                const uint32_t fx = static_cast<uint32_t>((px - x0) * 256);
                const uint32_t fy = static_cast<uint32_t>((py - y0) * 256);
                uint32_t acc[4] = {0, 0, 0, 0};
                auto add = [&](int sx, int sy, uint32_t weight) {
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h || weight == 0) return;
                    const auto* p = source.constScanLine(sy) + sx * 4;
                    for (int k = 0; k < 4; ++k)
                        acc[k] += p[k] * weight;
                };
                // The four weights always add up to 65536, hence the rounding shift by 16 below.
                // With fx = 64 and fy = 128 they are 24576, 8192, 24576 and 8192. Neighbours
                // outside the picture add nothing, which leaves the sample partly transparent.
                add(x0, y0, (256 - fx) * (256 - fy));
                add(x0 + 1, y0, fx * (256 - fy));
                add(x0, y0 + 1, (256 - fx) * fy);
                add(x0 + 1, y0 + 1, fx * fy);
                const uint32_t alpha = (acc[3] + 32768) >> 16;
                if (alpha == 0) continue;
                // Source-over for premultiplied colour: the old pixel keeps the share the sample's
                // alpha leaves, and adding 127 rounds the division by 255 to nearest.
                const uint32_t inv = 255 - std::min<uint32_t>(alpha, 255);
                for (int k = 0; k < 4; ++k) {
                    const uint32_t v =
                        ((acc[k] + 32768) >> 16) + (out[x * 4 + k] * inv + 127) / 255;
                    out[x * 4 + k] = static_cast<uint8_t>(std::min<uint32_t>(v, 255));
                }
            }
        }
    });
}

} // namespace velmo
