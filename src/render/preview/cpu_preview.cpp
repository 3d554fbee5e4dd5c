#include "render/preview/cpu_preview.h"

#include "render/kernels/screen_blit.h"
#include "render/scene/shared_image.h"

#include <QPainter>
#include <cmath>

namespace velmo {

namespace {

void drawLayer(QPainter& p, const LiveFrame::Layer& layer) {
    if (!layer.image || layer.image->isNull() || layer.alpha <= 0) return;
    p.save();
    p.setTransform(layer.transform);
    p.setOpacity(layer.alpha);
    p.drawImage(QPointF(0, 0), *layer.image);
    p.restore();
}

// `picture` (the captured pixels `pixels` of a frame of `frameSize`) stretched as `src` over
// `to`, cut to `mask` and the person, drawn at `alpha` over the pixels of `part` only.
void drawPicture(QPainter& p, QImage picture, QRect pixels, QSize frameSize, const QRectF& src,
                 const QRectF& to, const SharedImage& mask, const QImage* person, float alpha,
                 bool mirror, const QRegion& part) {
    if (person && !person->isNull()) {
        // The mask covers the whole frame at its own resolution.
        const QImage scaled =
            person->convertToFormat(QImage::Format_Grayscale8)
                .scaled(frameSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .copy(pixels);
        const QImage alphaMask(scaled.constBits(), scaled.width(), scaled.height(),
                               scaled.bytesPerLine(), QImage::Format_Alpha8);
        QPainter cut(&picture);
        cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cut.drawImage(0, 0, alphaMask);
    }
    // Captured pixels → output pixels, flipped about the middle of `to` when mirrored.
    QTransform m = QTransform::fromTranslate(-src.x(), -src.y()) *
                   QTransform::fromScale(to.width() / src.width(), to.height() / src.height());
    if (mirror) m = m * QTransform::fromScale(-1, 1) * QTransform::fromTranslate(to.width(), 0);
    m = m * QTransform::fromTranslate(to.x(), to.y());
    for (const QRect& area : part) {
        QImage piece = transparentImage(area.size());
        {
            QPainter q(&piece);
            q.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
            q.setTransform(m * QTransform::fromTranslate(-area.x(), -area.y()));
            q.drawImage(QPointF(pixels.topLeft()), picture);
            if (mask && !mask->isNull()) {
                q.resetTransform();
                q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                q.drawImage(to.translated(-area.topLeft()), *mask);
            }
        }
        p.save();
        p.setOpacity(alpha);
        p.drawImage(area.topLeft(), piece);
        p.restore();
    }
}

// `src` of the planes stretched over `to`, cut to `mask` and the person, at `alpha`. Only the
// part inside `bounds` (the output) is converted and drawn.
void drawPlaced(QPainter& p, const QRectF& bounds, const VideoPlanes& planes, const QRectF& src,
                const QRectF& to, const SharedImage& mask, const QImage* person, float alpha,
                bool mirror) {
    const QRectF visible = to.intersected(bounds);
    if (visible.isEmpty() || !(src.width() > 0 && src.height() > 0)) return;
    // Output pixels → captured pixels, flipped about the middle of `to` when mirrored.
    const double sx = src.width() / to.width(), sy = src.height() / to.height();
    const double left = mirror ? to.right() - visible.right() : visible.left() - to.left();
    const QRectF needed(src.x() + left * sx, src.y() + (visible.top() - to.top()) * sy,
                        visible.width() * sx, visible.height() * sy);
    // A margin for the reach of the smooth scaling.
    const QRect pixels = needed.toAlignedRect()
                             .adjusted(-2, -2, 2, 2)
                             .intersected(src.toAlignedRect())
                             .intersected(QRect(0, 0, planes.width, planes.height));
    const QRect area = visible.toAlignedRect();
    if (pixels.isEmpty() || area.isEmpty()) return;
    const QImage picture = planes.toImage(pixels);
    drawPicture(p, picture, pixels, QSize(planes.width, planes.height), src, to, mask, person,
                alpha, mirror, QRegion(area));
}

// How far the rounded corners of `mask` reach into `to`, in output pixels.
QSizeF cornerReach(const SharedImage& mask, const QRectF& to) {
    if (!mask || mask->isNull()) return {0, 0};
    const QImage& m = *mask;
    const auto firstOpaque = [&](int count, auto pixelAt) {
        for (int i = 0; i < count / 2; ++i)
            if (qAlpha(pixelAt(i)) == 255) return i;
        return count / 2;
    };
    const int w = m.width(), h = m.height();
    const int x = std::max(firstOpaque(w, [&](int i) { return m.pixel(i, 0); }),
                           firstOpaque(w, [&](int i) { return m.pixel(i, h - 1); }));
    const int y = std::max(firstOpaque(h, [&](int i) { return m.pixel(0, i); }),
                           firstOpaque(h, [&](int i) { return m.pixel(w - 1, i); }));
    return {(x + 1) * to.width() / w + 1, (y + 1) * to.height() / h + 1};
}

// The whole output pixels that the opaque screen covers completely.
QRegion interior(const QRectF& to, QSizeF reach) {
    const auto inward = [](const QRectF& r) {
        const int x0 = static_cast<int>(std::ceil(r.left())),
                  y0 = static_cast<int>(std::ceil(r.top()));
        const int x1 = static_cast<int>(std::floor(r.right())),
                  y1 = static_cast<int>(std::floor(r.bottom()));
        return x1 > x0 && y1 > y0 ? QRegion(x0, y0, x1 - x0, y1 - y0) : QRegion();
    };
    return inward(to.adjusted(reach.width(), 0, -reach.width(), 0))
        .united(inward(to.adjusted(0, reach.height(), 0, -reach.height())));
}

// The screen: the pixels it covers whole come straight from the threaded blit, the rest (edges
// and rounded corners) through the mask.
void drawScreen(QPainter& p, QImage& out, const QRectF& bounds, const VideoPlanes& planes,
                const LiveFrame& frame, const QRegion& inside) {
    const QRectF& src = frame.src;
    const QRectF& to = frame.to;
    const QRectF visible = to.intersected(bounds);
    if (visible.isEmpty() || !(src.width() > 0 && src.height() > 0)) return;
    const double sx = src.width() / to.width(), sy = src.height() / to.height();
    const QRectF needed(src.x() + (visible.left() - to.left()) * sx,
                        src.y() + (visible.top() - to.top()) * sy, visible.width() * sx,
                        visible.height() * sy);
    const QRect pixels = needed.toAlignedRect()
                             .adjusted(-2, -2, 2, 2)
                             .intersected(src.toAlignedRect())
                             .intersected(QRect(0, 0, planes.width, planes.height));
    const QRect area = visible.toAlignedRect();
    if (pixels.isEmpty() || area.isEmpty()) return;
    const QImage picture = planes.toImage(pixels);
    const QPointF scale(1 / sx, 1 / sy);
    const QPointF offset(to.x() + (pixels.x() - src.x()) * scale.x(),
                         to.y() + (pixels.y() - src.y()) * scale.y());
    p.end();
    for (const QRect& r : inside.intersected(area))
        blitScaled(out, picture, scale, offset, r, std::nullopt);
    p.begin(&out);
    p.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    const QRegion rest = QRegion(area).subtracted(inside);
    if (!rest.isEmpty())
        drawPicture(p, picture, pixels, QSize(planes.width, planes.height), src, to, frame.mask,
                    nullptr, 1, false, rest);
}

} // namespace

bool CpuPreview::draw(const LiveFrame& frame, const VideoPlanes& screen, const VideoPlanes* camera,
                      QImage& out, const std::function<void()>& finish) {
    if (!drawable(frame, screen, camera, out)) return false;
    out.fill(Qt::black);
    {
        const QRectF bounds(QPointF(0, 0), QSizeF(out.size()));
        // The video is opaque: what lies under its interior is never seen.
        const QRegion inside =
            interior(frame.to, cornerReach(frame.mask, frame.to)).intersected(out.rect());
        QPainter p(&out);
        p.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        p.setClipRegion(QRegion(out.rect()).subtracted(inside));
        for (const auto& layer : frame.under)
            drawLayer(p, layer);
        p.setClipping(false);
        drawScreen(p, out, bounds, screen, frame, inside);
        if (frame.cursor) drawLayer(p, *frame.cursor);
        if (const auto& b = frame.bubble) {
            drawLayer(p, b->shadow);
            drawPlaced(p, bounds, *camera, b->crop, b->to, b->mask,
                       b->person ? &*b->person : nullptr, b->alpha, b->mirror);
            drawLayer(p, b->ring);
        }
    }
    if (finish) finish();
    return true;
}

} // namespace velmo
