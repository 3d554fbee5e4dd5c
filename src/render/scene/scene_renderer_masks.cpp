// Corner masks, the timed masks of an edit, and the vignette, spotlight and tilt effects.

#include "render/kernels/directional_blur.h"
#include "render/kernels/gaussian_blur.h"
#include "render/scene/cache_key.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/squircle.h"

#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// Inside the mask's area at `at`: result = effect × m + result × (1 − m), m the mask's alpha.
void mixIn(QImage& result, const QImage& effect, const QImage& mask, QPoint at) {
    // The effect is indexed in the result's coordinates and must have its size, while the mask is
    // indexed from its own corner at `at`. Clipping to the result keeps a mask that overhangs the
    // border from being read or written out of range.
    const QRect area = QRect(at, mask.size()).intersected(result.rect());
    result.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(area.height(), [&](int begin, int end) {
        for (int y = area.top() + begin; y < area.top() + end; ++y) {
            auto* dst = result.scanLine(y);
            const auto* src = effect.constScanLine(y);
            const auto* m = mask.constScanLine(y - at.y());
            for (int x = area.left(); x <= area.right(); ++x) {
                const int w = m[(x - at.x()) * 4 + 3];
                if (w == 0) continue;
                for (int c = 0; c < 4; ++c) {
                    const int d = dst[x * 4 + c];
                    // The rounding term takes the step's sign because integer division cuts
                    // towards zero, so lightening and darkening round alike. From 100 to 200 at w
                    // = 128 the step is 12800, which adds 50. At w = 255 the effect's value is
                    // reached exactly.
                    const int step = (src[x * 4 + c] - d) * w;
                    dst[x * 4 + c] =
                        static_cast<uint8_t>(d + (step >= 0 ? step + 127 : step - 127) / 255);
                }
            }
        }
    });
}

// Every colour channel times d + (1 − d) × m, m the mask's alpha (0 outside the mask).
void dimOutside(QImage& result, double d, const QImage& mask, QPoint at) {
    const int keep = static_cast<int>(std::lround(std::clamp(d, 0.0, 1.0) * 255));
    result.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(result.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* dst = result.scanLine(y);
            const int my = y - at.y();
            const uint8_t* m = my >= 0 && my < mask.height() ? mask.constScanLine(my) : nullptr;
            for (int x = 0; x < result.width(); ++x) {
                const int mx = x - at.x();
                const int w = m && mx >= 0 && mx < mask.width() ? m[mx * 4 + 3] : 0;
                // Full mask gives 255 and leaves the pixel alone, and no mask gives `keep`. With d
                // = 0.5, keep is 128, and a mask of 128 gives 128 + 64 = 192.
                const int factor = keep + ((255 - keep) * w + 127) / 255;
                if (factor == 255) continue;
                // Alpha is left as it is, so the picture darkens instead of fading. Colours only
                // shrink, so they stay valid premultiplied values.
                for (int c = 0; c < 3; ++c)
                    dst[x * 4 + c] = static_cast<uint8_t>((dst[x * 4 + c] * factor + 127) / 255);
            }
        }
    });
}

} // namespace

// Fits the rectangle's proportions into a longer side of 2048 pixels: 1920 × 1080 gives 2048 ×
// 1152. An empty size means no mask can be made, either because a side is not positive or because
// the shape is too thin, and drawPlanes() then uses a plain rectangle.
QSize SceneRenderer::maskSize(const QRectF& rect) {
    const double w = rect.width(), h = rect.height();
    // Written as negated comparisons so that NaN is rejected too.
    if (!(w > 0) || !(h > 0)) return {};
    const double q = w / h;
    const int pw = q >= 1 ? 2048 : static_cast<int>(std::lround(2048 * q));
    const int ph = q >= 1 ? static_cast<int>(std::lround(2048 / q)) : 2048;
    if (pw < 2 || ph < 2) return {};
    return {pw, ph};
}

SharedImage SceneRenderer::maskShape(const QRectF& rect, double radius, bool squareTop,
                                     bool continuous) {
    const QSize size = maskSize(rect);
    if (size.isEmpty()) return {};
    const double w = rect.width(), h = rect.height();
    const double s = 2048 / std::max(w, h);
    // The key uses mask pixels, not output pixels, and leaves out the position, so a zooming
    // screen can keep one mask. A rectangle of 2048 × 1024 with radius 24 and one of 1024 × 512
    // with radius 12 share a key. Fractions are cut off, so radii less than a mask pixel apart may
    // share one as well.
    const std::string key = CacheKey("mask")
                                .add(static_cast<long long>(w * s))
                                .add(static_cast<long long>(h * s))
                                .add(static_cast<long long>(radius * s))
                                .add(squareTop)
                                .add(continuous);
    return cache_.mask(key, [&]() -> SharedImage {
        const int pw = size.width(), ph = size.height();
        QImage image = transparentImage(QSize(pw, ph));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(Squircle::path(QRectF(0, 0, pw, ph), radius * s, squareTop, continuous),
                   Qt::white);
        p.end();
        return held(std::move(image));
    });
}

QImage SceneRenderer::applyMasks(const std::vector<Mask>& masks, const QImage& screen, double t) {
    // Done ahead of the early return, so the caller gets this format with or without masks. The
    // mixing loops rely on its four bytes a pixel.
    const QImage input = screen.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (masks.empty()) return input;
    // Highlights go last. The other effects are made from the undimmed input, so one laid after a
    // highlight would bring back bright pixels in the dimmed part. Within each group the given
    // order is kept.
    std::vector<const Mask*> order;
    for (const Mask& m : masks)
        if (m.kind != Mask::Kind::highlight) order.push_back(&m);
    for (const Mask& m : masks)
        if (m.kind == Mask::Kind::highlight) order.push_back(&m);

    QImage result = input;
    const double W = input.width(), H = input.height();
    for (const Mask* mask : order) {
        const QRectF wanted(W * mask->rect.origin.x, H * mask->rect.origin.y,
                            W * mask->rect.size.width, H * mask->rect.size.height);
        const QRect region = wanted.intersected(QRectF(input.rect())).toAlignedRect();
        // A mask wholly outside the picture is skipped, so a highlight there dims nothing.
        if (region.isEmpty() || !wanted.intersects(QRectF(input.rect()))) continue;
        const double strength = mask->strength.value_or(0.5);
        const bool soft = mask->kind == Mask::Kind::blur || mask->kind == Mask::Kind::highlight;
        // Sigma of the mask's edge. Blur and highlight fade in softly, 6.72 pixels at a width of
        // 1920, while the others keep a nearly hard edge.
        const double e = soft ? std::max(0.0035 * W, 3.0) : 1.0;

        // The shape: a softened white rounded rectangle over the region.
        const int reach = static_cast<int>(std::ceil(3 * e));
        // Three sigmas of margin leave room for the softened edge, 21 pixels in that example.
        const QRect shapeArea =
            region.adjusted(-reach, -reach, reach, reach).intersected(input.rect());
        QImage shape = transparentImage(shapeArea.size());
        {
            QPainter p(&shape);
            p.setRenderHint(QPainter::Antialiasing);
            const double corner =
                std::min(std::min(region.width(), region.height()) / 2.0, 0.008 * W);
            QPainterPath path;
            path.addRoundedRect(QRectF(region.translated(-shapeArea.topLeft())), corner, corner);
            p.fillPath(path, Qt::white);
        }
        gaussianBlur(shape, e, BlurEdge::transparent);

        switch (mask->kind) {
        case Mask::Kind::blur: {
            // Blurs the captured picture, not the masks before it, so overlaps blur once.
            const double sigma = (strength + 0.5) * std::max(0.012 * W, 14.0);
            const int pad = static_cast<int>(std::ceil(3 * sigma));
            // The crop is padded by the blur's own reach, so pixels under the shape blur as they
            // would in the whole picture. At a width of 1920 and strength 0.5, sigma is 23.04 and
            // the padding 70.
            const QRect source = shapeArea.adjusted(-pad, -pad, pad, pad).intersected(input.rect());
            QImage blurred = input.copy(source);
            gaussianBlur(blurred, sigma, BlurEdge::clamp);
            // Full size because mixIn() reads the effect at the result's coordinates. The empty
            // part outside the crop is not mixed in, as the shape lies within the crop.
            QImage effect = transparentImage(input.size());
            QPainter(&effect).drawImage(source.topLeft(), blurred);
            mixIn(result, effect, shape, shapeArea.topLeft());
            break;
        }
        case Mask::Kind::pixelate: {
            // A width of 1920 gives cells of 30 pixels at strength 0.5 and 45 at strength 1.
            const double cell = (strength + 0.5) * std::max(W / 64, 14.0);
            // Cells line up with the region's lower-left corner.
            const QImage effect =
                pixellate(input, cell, QPointF(region.left(), region.top() + region.height()));
            mixIn(result, effect, shape, shapeArea.topLeft());
            break;
        }
        case Mask::Kind::solid: {
            QImage effect(input.size(), QImage::Format_ARGB32_Premultiplied);
            effect.fill(QColor::fromRgbF(0.09f, 0.09f, 0.11f));
            mixIn(result, effect, shape, shapeArea.topLeft());
            break;
        }
        case Mask::Kind::highlight: {
            // Dimming ramps over the first and last 0.25 of the mask's time and is zero outside
            // it. With start 2, end 5 and t = 2.1 the ramp is 0.4, so strength 0.5 leaves 0.8 of
            // the brightness. A mask shorter than 0.5 does not reach full strength.
            const double ramp = std::clamp(std::min(mask->end - t, t - mask->start) * 4, 0.0, 1.0);
            // Highlights multiply: the inside of one is still dimmed by another that does not
            // cover it.
            dimOutside(result, 1 - strength * ramp, shape, shapeArea.topLeft());
            break;
        }
        }
    }
    return result;
}

void SceneRenderer::vignetted(QPainter& painter, const QPainterPath& shape, const QRectF& rect,
                              double amount) {
    const double diagonal = std::hypot(rect.width(), rect.height());
    const double outer = 0.65 * diagonal;
    if (!(outer > 0) || !(amount > 0)) return;
    QRadialGradient gradient(rect.center(), outer);
    gradient.setColorAt(0, Qt::transparent);
    // Clear up to 0.34 of the diagonal, then darkening linearly to 0.65. Corners lie at 0.5, so
    // they get about half the edge's alpha. drawPlanes() uses the same 0.34, 0.65 and 0.6 for its
    // shade; change them together or the two ways of drawing will differ.
    gradient.setColorAt(0.34 / 0.65, Qt::transparent);
    QColor edge(0, 0, 0);
    edge.setAlphaF(static_cast<float>(std::clamp(0.6 * amount, 0.0, 1.0)));
    gradient.setColorAt(1, edge);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(shape);
    painter.restore();
}

void SceneRenderer::spotlight(QPainter& painter, const Framing& f, QSizeF out) {
    const QPointF centre = f.map(f.focus, out);
    const float inner = static_cast<float>(0.2 * std::min(out.width(), out.height()));
    const float outer = inner * 1.7f;
    if (!(outer > 0)) return;
    QRadialGradient gradient(centre, outer);
    gradient.setColorAt(0, Qt::transparent);
    // Clear to the inner radius, 216 pixels on a 1920 × 1080 output, and darkest from 367
    // outwards, since the gradient's last colour carries on past its radius.
    gradient.setColorAt(inner / outer, Qt::transparent);
    QColor dark(0, 0, 0);
    dark.setAlphaF(static_cast<float>(std::clamp(0.55 * f.spot, 0.0, 1.0)));
    gradient.setColorAt(1, dark);
    painter.fillRect(QRectF(0, 0, out.width(), out.height()), gradient);
}

QTransform SceneRenderer::tilted(double amount, const QRectF& canvas, QSizeF out) {
    // Angles in radians, about 9.7 and 4 degrees at an amount of 1.
    const double yaw = amount * 0.17, pitch = amount * 0.07;
    const double shrink = 1 - 0.1 * amount;
    const double distance = 1.6 * std::max(out.width(), out.height());
    const double cx = out.width() / 2, cy = out.height() / 2;
    const double H = out.height();
    // The projection is worked with y upwards; corners go in and come out through flipY.
    auto project = [&](QPointF p) {
        const double x = (p.x() - cx) * shrink;
        const double y = (flipY(H, p.y()) - cy) * shrink;
        const double x1 = std::cos(yaw) * x, z1 = std::sin(yaw) * x;
        const double y2 = std::cos(pitch) * y - std::sin(pitch) * z1;
        const double z2 = std::cos(pitch) * z1 + std::sin(pitch) * y;
        // Points turned away from the viewer have a positive z2 and shrink towards the output's
        // centre. At amount 1 on 1920 × 1080, the middle of the right edge gets about 0.955.
        const double persp = distance / (distance + z2);
        return QPointF(cx + x1 * persp, flipY(H, cy + y2 * persp));
    };
    QPolygonF from, to;
    for (const QPointF& corner :
         {canvas.topLeft(), canvas.topRight(), canvas.bottomRight(), canvas.bottomLeft()}) {
        from << corner;
        to << project(corner);
    }
    QTransform transform;
    // If no projection fits the four corners, the identity is returned and the picture stays flat.
    if (!QTransform::quadToQuad(from, to, transform)) return {};
    return transform;
}

} // namespace velmo
