// Mixing the frames on both sides of a cut, and fading an image.

#include "model/cards.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {
// a + (b − a) × m / 255, rounded to nearest in both directions.
int lerp8(int a, int b, int m) {
    // Integer division truncates towards zero, so the bias of 127 takes the sign of d. From 10 to
    // 20 with m = 128, d = 1280 and 1407 / 255 adds 5; from 20 to 10 it subtracts 5. Both give 15.
    const int d = (b - a) * m;
    return a + (d >= 0 ? d + 127 : d - 127) / 255;
}
} // namespace

QImage SceneRenderer::withAlpha(const QImage& image, double alpha) {
    // If the format already matches, `out` still shares the input's pixels, which is why it must
    // be detached before writing.
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A scale of 256 turns the division into a shift: alpha 0.5 gives 128, and a byte of 200
    // becomes (200 × 128 + 128) >> 8 = 100. All four bytes are scaled alike because the colours
    // are premultiplied.
    const int a = static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 256));
    if (a == 256) return out;
    out.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(out.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* px = out.scanLine(y);
            for (int i = 0; i < out.width() * 4; ++i)
                px[i] = static_cast<uint8_t>((px[i] * a + 128) >> 8);
        }
    });
    return out;
}

QImage SceneRenderer::blend(const QImage& outgoing, const QImage& incoming, double p,
                            CutStyle style, QSize outSize) {
    QImage out(outSize, QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(RenderContext::colorSpace());
    // Whatever the frames leave uncovered stays transparent.
    out.fill(Qt::transparent);
    if (outSize.isEmpty()) return out;
    const double e = Cards::ease(p);
    const double W = outSize.width(), H = outSize.height();
    const QImage a = outgoing.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = incoming.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (style == CutStyle::wipe) {
        // B left of a soft edge 0.16 W wide, A right of it; the edge travels from −0.1 W to
        // 1.1 W. mix(A, B, m) per pixel keeps transparent frames transparent.
        const double edge = W * (1.2 * e - 0.1);
        // The edge is vertical, so one weight per column serves all rows. With W = 1000 and e =
        // 0.5 the edge is at 500 and the ramp runs from 580 down to 420; column 460 gets 0.747, or
        // 190. At e = 0 the ramp ends at -20, leaving pure A; at e = 1 it starts at 1020, leaving
        // pure B.
        std::vector<int> weight(outSize.width());
        for (int x = 0; x < outSize.width(); ++x) {
            const double m = std::clamp((edge + 0.08 * W - (x + 0.5)) / (0.16 * W), 0.0, 1.0);
            weight[x] = static_cast<int>(std::lround(m * 255));
        }
        out.bits();
        // Frames are mixed pixel for pixel without scaling, so the loops stop at the smallest of
        // the three sizes to keep reads inside both inputs.
        const int rows = std::min({outSize.height(), a.height(), b.height()});
        const int cols = std::min({outSize.width(), a.width(), b.width()});
        RenderContext::shared().forRanges(rows, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const auto* pa = a.constScanLine(y);
                const auto* pb = b.constScanLine(y);
                auto* po = out.scanLine(y);
                for (int x = 0; x < cols; ++x) {
                    const int m = weight[x];
                    for (int c = 0; c < 4; ++c) {
                        const int va = pa[x * 4 + c];
                        po[x * 4 + c] = static_cast<uint8_t>(lerp8(va, pb[x * 4 + c], m));
                    }
                }
            }
        });
        return out;
    }
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Qt applies the left factor of a product first: the centre moves to the origin, the scale
    // acts there, and `back` returns it, so zooming holds the middle still.
    const QTransform centre = QTransform::fromTranslate(-W / 2, -H / 2);
    const QTransform back = QTransform::fromTranslate(W / 2, H / 2);
    switch (style) {
    case CutStyle::zoom: {
        // A grows from 1 to 1.28 while B grows from 0.86 to full size, fading in over it.
        const double grow = 1 + 0.28 * e, shrink = 0.86 + 0.14 * e;
        painter.setTransform(centre * QTransform::fromScale(grow, grow) * back);
        painter.drawImage(0, 0, a);
        painter.setTransform(centre * QTransform::fromScale(shrink, shrink) * back);
        painter.setOpacity(e);
        painter.drawImage(0, 0, b);
        break;
    }
    // Both frames move by the same W × e, so they stay edge to edge: at e = 0.25 and W = 1000, A
    // starts at -250 and B at 750.
    case CutStyle::push:
        painter.drawImage(QPointF(-W * e, 0), a);
        painter.drawImage(QPointF(W * (1 - e), 0), b);
        break;
    // Any other style is a cross-fade. A stays at full opacity under B, so opaque frames mix to A
    // × (1 − e) + B × e without dimming midway.
    default:
        painter.drawImage(0, 0, a);
        painter.setOpacity(e);
        painter.drawImage(0, 0, b);
        break;
    }
    return out;
}

} // namespace velmo
