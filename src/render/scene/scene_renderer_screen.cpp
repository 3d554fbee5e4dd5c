// The captured screen on its way into the frame: timed masks, grading, scaling to the output and
// the rounded shape it is cut to.

#include "render/kernels/pixel_kernels.h"
#include "render/kernels/screen_blit.h"
#include "render/scene/cache_key.h"
#include "render/scene/grade.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/squircle.h"

#include <algorithm>
#include <cmath>

namespace velmo {

std::optional<SceneRenderer::ScreenPiece> SceneRenderer::prepareScreen(const QImage& screen,
                                                                       const Stage& s,
                                                                       const QRectF& zoomed,
                                                                       const QRectF& canvas) {
    const RenderScene& scene = s.scene;
    const Style& style = scene.edit.style;
    const double sw = screen.width(), sh = screen.height();
    const QRectF crop(style.crop.l * sw, style.crop.t * sh, (1 - style.crop.l - style.crop.r) * sw,
                      (1 - style.crop.t - style.crop.b) * sh);
    // Output pixels per picture pixel: the picture may have been decoded smaller than captured.
    const double kx = s.k * s.recorded.width() / sw, ky = s.k * s.recorded.height() / sh;
    const double k = std::min(kx, ky);
    const QRectF visible = zoomed.intersected(canvas);
    if (visible.isEmpty() || !(k > 0)) return std::nullopt;

    // Picture pixels → output pixels.
    const QTransform toOut = QTransform::fromTranslate(-crop.x(), -crop.y()) *
                             QTransform::fromScale(kx, ky) *
                             QTransform::fromTranslate(zoomed.x(), zoomed.y());
    // Only the picture pixels that reach the visible part are graded and scaled, with a margin
    // for the reach of the filters.
    const double margin = 3 / std::min(k, 1.0) + 2;
    const QRect region = toOut.inverted()
                             .mapRect(visible)
                             .intersected(crop)
                             .adjusted(-margin, -margin, margin, margin)
                             .toAlignedRect()
                             .intersected(screen.rect());
    if (region.isEmpty()) return std::nullopt;

    std::vector<Mask> active;
    for (const Mask& m : scene.edit.masks)
        if (m.start <= s.t && s.t <= m.end) active.push_back(m);
    QImage source = active.empty() ? screen : applyMasks(active, screen, s.t);
    QPoint origin(0, 0); // where source's top-left lies in the captured frame
    QRect part = region; // in source's pixels
    if (Grade::needsCube(style.tone) || style.tone.grain * style.tone.intensity > 0) {
        source = gradedCopy(source, region, style.tone, s.t);
        origin = region.topLeft();
        part = source.rect();
    }

    if (source.format() != QImage::Format_ARGB32_Premultiplied)
        source.convertTo(QImage::Format_ARGB32_Premultiplied);
    ScreenPiece piece;
    const QTransform sourceToOut = QTransform::fromTranslate(origin.x(), origin.y()) * toOut;
    if (scene.live || k >= 0.85) {
        if (k > 1.15 && !scene.live) {
            // Enlarged: scale first, then bring back the detail the enlargement softened.
            const QRect area = visible.toAlignedRect();
            QImage scaled(area.size(), QImage::Format_ARGB32_Premultiplied);
            scaled.setColorSpace(RenderContext::colorSpace());
            scaled.fill(Qt::transparent);
            {
                QPainter p(&scaled);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.setTransform(sourceToOut * QTransform::fromTranslate(-area.x(), -area.y()));
                p.drawImage(part.topLeft(), source, part);
            }
            sharpenLuminance(scaled, std::min((k - 1) * 0.12, 0.22), k * 1.2);
            piece.image = scaled;
            piece.transform = QTransform::fromTranslate(area.x(), area.y());
        } else {
            piece.image = source;
            piece.transform = sourceToOut;
        }
    } else {
        // Reduced: a high-quality downscale of the part in view.
        const QSize target(std::max(1, static_cast<int>(std::lround(part.width() * kx))),
                           std::max(1, static_cast<int>(std::lround(part.height() * ky))));
        // A view of the part, not a copy: the scaler only reads it.
        const QImage view(source.constScanLine(part.top()) + part.left() * 4, part.width(),
                          part.height(), source.bytesPerLine(), source.format());
        piece.image = view.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QPointF at = sourceToOut.map(QPointF(part.topLeft()));
        piece.transform = QTransform::fromScale(part.width() * kx / target.width(),
                                                part.height() * ky / target.height()) *
                          QTransform::fromTranslate(at.x(), at.y());
    }

    const auto [radius, squareTop] = screenCorners(style, s.f.zoom, s.u);
    // Only the outline is drawn here; the mask picture itself serves the live preview.
    if (radius > 0.5 && !maskSize(zoomed).isEmpty()) {
        piece.shape = Squircle::path(zoomed, radius, squareTop, style.continuousCorners);
        piece.corner = Squircle::cornerSize(zoomed, radius, style.continuousCorners);
    } else {
        piece.shape.addRect(zoomed);
    }
    return piece;
}

SharedImage SceneRenderer::edgeCoverage(const QPainterPath& shape, const QRegion& edge) {
    // Kept while the shape stays: rasterised once, it spares a path fill per frame, which the
    // painter would split across its own threads.
    const QRect bounds = edge.boundingRect();
    CacheKey key("edge");
    key.add(QRectF(bounds));
    for (const QRect& r : edge)
        key.add(QRectF(r));
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        key.add(static_cast<int>(e.type)).add(e.x).add(e.y);
    }
    return cache_.mask(key, [&] {
        QImage image(bounds.size(), QImage::Format_Alpha8);
        image.fill(0);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-bounds.topLeft());
        p.setClipRegion(edge);
        p.fillPath(shape, Qt::white);
        p.end();
        return std::make_shared<const QImage>(std::move(image));
    });
}

void SceneRenderer::drawEdge(QImage& target, const ScreenPiece& piece, const QRegion& edge,
                             QPoint origin) {
    if (edge.isEmpty()) return;
    const QRect bounds = edge.boundingRect();
    const SharedImage coverage = edgeCoverage(piece.shape, edge);
    const QTransform& m = piece.transform;
    for (const QRect& r : edge)
        blitScaledCovered(target, piece.image, QPointF(m.m11(), m.m22()),
                          QPointF(m.dx(), m.dy()) - QPointF(origin), r.translated(-origin),
                          *coverage, bounds.topLeft() - origin);
}

} // namespace velmo
