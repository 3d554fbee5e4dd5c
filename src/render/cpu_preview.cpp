/*
 * Paints one live frame with QPainter, back to front: the layers under the video, the screen
 * video, the cursor, then the camera bubble between its shadow and its ring. Plain pictures go
 * straight onto the output, while each video is first converted, cut and scaled in an offscreen
 * piece, so its masks never erase what is already painted beneath it.
 */
#include "render/cpu_preview.h"

#include "render/shared_image.h"

#include <QPainter>
#include <cmath>

namespace velmo {

namespace {

void drawLayer(QPainter& p, const LiveFrame::Layer& layer) {
    if (!layer.image || layer.image->isNull() || layer.alpha <= 0) return;
    // setTransform replaces the painter's transform instead of adding to it, and save and restore
    // keep that and the opacity from leaking into the next layer.
    p.save();
    p.setTransform(layer.transform);
    p.setOpacity(layer.alpha);
    p.drawImage(QPointF(0, 0), *layer.image);
    p.restore();
}

// `src` of the planes stretched over `to`, cut to `mask` and the person, at `alpha`.
void drawVideo(QPainter& p, const VideoPlanes& planes, const QRectF& src, const QRectF& to,
               const SharedImage& mask, const QImage* person, float alpha, bool mirror) {
    const QRect pixels = src.toAlignedRect().intersected(QRect(0, 0, planes.width, planes.height));
    const QRect area = to.toAlignedRect();
    if (pixels.isEmpty() || area.isEmpty() || !(src.width() > 0 && src.height() > 0)) return;
    QImage picture = planes.toImage(pixels);
    if (person && !person->isNull()) {
        // The mask covers the whole frame at its own resolution.
        const QImage scaled = person->convertToFormat(QImage::Format_Grayscale8)
                                  .scaled(planes.width, planes.height, Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation)
                                  .copy(pixels);
        // This view shares the bytes of scaled without copying them, so scaled must outlive it.
        // Grey levels are read as opacity, and 0 removes the pixel.
        const QImage alphaMask(scaled.constBits(), scaled.width(), scaled.height(),
                               scaled.bytesPerLine(), QImage::Format_Alpha8);
        QPainter cut(&picture);
        cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        cut.drawImage(0, 0, alphaMask);
    }
    QImage piece = transparentImage(area.size());
    {
        QPainter q(&piece);
        q.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        q.translate(-area.topLeft());
        // Captured pixels → output pixels, flipped about the middle of `to` when mirrored.
        QTransform m = QTransform::fromTranslate(-src.x(), -src.y()) *
                       QTransform::fromScale(to.width() / src.width(), to.height() / src.height());
        // With `to` 200 wide, x = 30 lands at 170: the flip gives −30 and the shift adds 200.
        if (mirror) m = m * QTransform::fromScale(-1, 1) * QTransform::fromTranslate(to.width(), 0);
        // area is `to` grown to whole pixels, so this puts the lost fraction back: `to` at 10.25
        // gives an area at 10 and an offset of 0.25.
        q.setTransform(m * QTransform::fromTranslate(to.x() - area.x(), to.y() - area.y()));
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

} // namespace

bool CpuPreview::draw(const LiveFrame& frame, const VideoPlanes& screen, const VideoPlanes* camera,
                      QImage& out, const std::function<void()>& finish) {
    if (!drawable(frame, screen, camera, out)) return false;
    out.fill(Qt::black);
    {
        QPainter p(&out);
        p.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        for (const auto& layer : frame.under)
            drawLayer(p, layer);
        drawVideo(p, screen, frame.src, frame.to, frame.mask, nullptr, 1, false);
        if (frame.cursor) drawLayer(p, *frame.cursor);
        if (const auto& b = frame.bubble) {
            drawLayer(p, b->shadow);
            drawVideo(p, *camera, b->crop, b->to, b->mask, b->person ? &*b->person : nullptr,
                      b->alpha, b->mirror);
            drawLayer(p, b->ring);
        }
    }
    // The painter on out has ended with the scope above, so finish runs on completed pixels.
    if (finish) finish();
    return true;
}

} // namespace velmo
