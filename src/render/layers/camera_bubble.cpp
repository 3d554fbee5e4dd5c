/*
 * Places, decorates and paints the camera bubble, and supplies the floating layout's backdrop and
 * the person masks. A bubble frame starts in place(), which settles the square, its corner radius
 * and its shrink factor. draw() then takes the shadow from art(), scales it onto that square,
 * paints the camera through placed() and strokes the ring last. Static decoration is kept in the
 * RenderCache, so a frame mostly reuses pictures. PersonMasks stands apart: it holds one
 * segmentation object and the last mask behind a mutex.
 */
#include "render/layers/camera_bubble.h"

#include "render/kernels/gaussian_blur.h"
#include "render/scene/backgrounds.h"
#include "render/scene/cache_key.h"
#include "render/scene/render_context.h"
#include "render/scene/squircle.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// A blurred dark rounded rectangle on transparency covering `area` (a piece of the output).
QImage softShadow(const QRect& area, const QRectF& shape, double radius, double alpha,
                  double sigma) {
    // The shape is given in output coordinates and the translation moves it into this smaller
    // bitmap. The painter's scope closes before the blur because the blur rewrites the pixels the
    // painter was drawing on.
    QImage image = transparentImage(area.size());
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        p.fillPath(Squircle::path(shape, radius, false, false),
                   QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)));
    }
    gaussianBlur(image, sigma, BlurEdge::transparent);
    return image;
}

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

} // namespace

// Works out the unshrunk square first, from the chosen spot or corner, then the shrink, and
// finally the shrunk square inside it. Radius comes last because the circle and rounded shapes
// derive it from the shrunk side.
CameraBubble::Place CameraBubble::place(const Framing& f, const CamStyle& style, QSizeF out,
                                        double u) {
    const double W = out.width(), H = out.height();
    Place pl;
    pl.full = std::min(W, H) * style.size;
    const double full = pl.full;
    double x = 0, y = 0;
    const bool right = style.corner == CamStyle::Corner::tr || style.corner == CamStyle::Corner::br;
    const bool top = style.corner == CamStyle::Corner::tl || style.corner == CamStyle::Corner::tr;
    if (style.spot) {
        x = W * style.spot->x - full / 2;
        y = H * style.spot->y - full / 2;
    } else {
        const double m = 36 * u;
        x = right ? W - m - full : m;
        y = top ? m : H - m - full;
    }
    double k = 1;
    if (style.dodge) {
        // Two shrinks compete and the smaller factor wins. This one follows the zoom scale: 1
        // leaves the bubble whole, 1.3 gives 0.9, and 1.6 or more gives 0.8.
        const double zk = 1 - 0.2 * clamp01((f.scale - 1) / 0.6);
        const QPointF shown(W / 2 + (f.focus.x() - f.center.x()) * f.zoom,
                            H / 2 + (f.focus.y() - f.center.y()) * f.zoom);
        const double r = std::hypot(shown.x() - (x + full / 2), shown.y() - (y + full / 2));
        // This shrink follows the distance between the focus on screen and the bubble's centre.
        // With a side of 200, a distance up to 120 gives 0.55, 200 gives 0.775, and 280 or more
        // gives 1.
        const double dk = full > 0 ? 0.55 + 0.45 * clamp01((r - 0.6 * full) / (0.8 * full)) : 1;
        k = std::min(zk, dk);
    }
    pl.k = k;
    const double d = full * k;
    // A bubble at a free spot shrinks about its centre. One in a corner keeps its two outer edges
    // fixed, so its margin to the output's border doesn't grow as it shrinks.
    double left = 0, topEdge = 0;
    if (style.spot) {
        left = x + (full - d) / 2;
        topEdge = y + (full - d) / 2;
    } else {
        left = right ? x + full - d : x;
        topEdge = top ? y : y + full - d;
    }
    pl.rect = QRectF(left, topEdge, d, d);
    switch (style.shape) {
    case CamStyle::Shape::rounded:
        pl.radius = 0.22 * d;
        break;
    case CamStyle::Shape::square:
        pl.radius = 6 * u;
        break;
    case CamStyle::Shape::circle:
        pl.radius = d / 2;
        break;
    }
    return pl;
}

CameraBubble::Art CameraBubble::art(RenderCache& cache, double full, double radius, double u) {
    Art art;
    const QRectF square(0, 0, full, full);
    art.ring = cache.layer(CacheKey("bubblering").add(full).add(radius), [&]() -> Layer {
        const QRectF bounds = square.adjusted(-4 * u, -4 * u, 4 * u, 4 * u);
        const QRect area = bounds.toAlignedRect();
        if (area.isEmpty()) return {};
        QImage image = transparentImage(area.size());
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 3 * u));
        p.drawPath(Squircle::path(square, radius, false, false));
        p.end();
        return {held(image), QRectF(area)};
    });
    art.shadow = cache.layer(CacheKey("bubbleshadow").add(full).add(radius), [&]() -> Layer {
        // The margins leave room for three sigmas of blur (60 units) on each side, plus the 12
        // units the shadow is moved down. Smaller ones would cut the blur off in a visible
        // straight edge.
        const QRect area = square.adjusted(-70 * u, -80 * u, 70 * u, 80 * u).toAlignedRect();
        if (area.isEmpty()) return {};
        return {held(softShadow(area, square.translated(0, 12 * u), radius, 0.45, 20 * u)),
                QRectF(area)};
    });
    return art;
}

void CameraBubble::placed(QPainter& painter, const QImage& image, const QRectF& rect, bool mirror,
                          const QPainterPath* shape) {
    if (image.isNull() || !(rect.width() > 0) || !(rect.height() > 0)) return;
    const double iw = image.width(), ih = image.height();
    // The larger ratio makes the image cover the rect. A 1600 by 900 picture in a 300 square gets
    // 1/3, becomes 533 by 300 and loses about 117 pixels at each side. Full cover matters twice,
    // since a texture brush would tile into any gap.
    const double s = std::max(rect.width() / iw, rect.height() / ih);
    QTransform t;
    // Flips within the image's own width, so x becomes iw - x. It has to come before the centring
    // steps, which assume the picture still spans 0 to iw.
    if (mirror) t = QTransform(-1, 0, 0, 1, iw, 0);
    t *= QTransform::fromTranslate(-iw / 2, -ih / 2) * QTransform::fromScale(s, s) *
         QTransform::fromTranslate(rect.center().x(), rect.center().y());
    QPainterPath path;
    if (shape) {
        path = *shape;
    } else {
        path.addRect(rect);
    }
    painter.save();
    painter.setPen(Qt::NoPen);
    // Filling a path with the image as brush cuts it to the shape with the painter's antialiasing
    // along the edge.
    QBrush brush(image);
    brush.setTransform(t);
    painter.setBrush(brush);
    painter.drawPath(path);
    painter.restore();
}

void CameraBubble::draw(QPainter& painter, RenderCache& cache, const QImage& camera,
                        const Framing& f, const CamStyle& style, QSizeF out, double u) {
    const Place pl = place(f, style, out, u);
    const QRectF& r = pl.rect;
    const double d = r.width();
    if (!(pl.full > 0)) return;
    // The art is drawn once for the unshrunk bubble and scaled onto this frame's square.
    const Art art = CameraBubble::art(cache, pl.full, pl.radius * pl.full / std::max(d, 1e-9), u);
    // The art was requested with its radius enlarged by full / d, so this scaling brings it back
    // to pl.radius. A circle with full 200 and d 150 asks for radius 100 and gets 75.
    const QTransform onto =
        QTransform::fromScale(d / pl.full, d / pl.full) * QTransform::fromTranslate(r.x(), r.y());
    const double opacity = 0.6 + 0.4 * pl.k;

    // The shadow, picture and ring fade together as one layer.
    QRectF bounds =
        onto.mapRect(art.shadow.empty() ? QRectF(0, 0, pl.full, pl.full) : art.shadow.rect);
    const QRect area = bounds.toAlignedRect();
    QImage layer;
    QPainter* p = &painter;
    std::optional<QPainter> own;
    // At full size the opacity is exactly 1 and the parts go straight to the target. A shrunk
    // bubble needs the extra layer, because fading the overlapping parts one by one would let the
    // shadow show through the picture.
    if (opacity < 1) {
        layer = transparentImage(area.size());
        own.emplace(&layer);
        own->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        own->translate(-area.topLeft());
        p = &*own;
    }
    p->save();
    if (!art.shadow.empty()) {
        p->save();
        p->setTransform(onto, true);
        p->drawImage(art.shadow.rect, *art.shadow.image);
        p->restore();
    }
    if (d > 1 && !camera.isNull()) {
        const QPainterPath shape =
            pl.radius > 0.5
                ? Squircle::path(r, pl.radius, false, style.shape != CamStyle::Shape::circle)
                : QPainterPath();
        placed(*p, camera, r, style.mirror, pl.radius > 0.5 ? &shape : nullptr);
    }
    p->setBrush(Qt::NoBrush);
    // Stroked on this frame's square rather than scaled with it, so the line stays 3 units wide at
    // any shrink.
    p->setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 3 * u));
    p->drawPath(Squircle::path(r, pl.radius, false, false));
    p->restore();
    if (own) {
        // The layer's painter must finish before its bitmap is drawn as a source.
        own->end();
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        painter.drawImage(area.topLeft(), layer);
        painter.restore();
    }
}

SharedImage CameraBubble::floatingBackdrop(RenderCache& cache, const Style& style,
                                           const std::vector<QRectF>& cards, double radius,
                                           QSizeF out, const Layer& background) {
    // The background's pixels are represented by the style's key and by whether the layer is
    // empty. Anything else that starts to affect the picture must be added here, or an outdated
    // backdrop is returned.
    CacheKey key("floating");
    key.add(Backgrounds::key(style)).add(background.empty()).add(radius).add(out);
    for (const QRectF& card : cards)
        key.add(card);
    key.add(style.shadow);
    return cache.slot<QImage>(RenderCache::Slot::floatingBackdrop, key, [&] {
        QImage image = transparentImage(out.toSize());
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (!background.empty()) p.drawImage(background.rect, *background.image);
        const double U = std::min(out.width(), out.height()) / 1080;
        const double sigma = style.shadow;
        if (sigma > 0) {
            for (const QRectF& card : cards) {
                // Strength drives blur, offset and darkness together. On a 1920 by 1080 output a
                // strength of 0.5 gives a sigma of 15, an offset of 9 and an alpha of 0.25.
                const double blur = 30 * U * sigma;
                const QRect area =
                    card.adjusted(-3 * blur, -3 * blur, 3 * blur, 3 * blur + 18 * U * sigma)
                        .toAlignedRect();
                p.drawImage(area.topLeft(), softShadow(area, card.translated(0, 18 * U * sigma),
                                                       radius, 0.5 * sigma, blur));
            }
        }
        p.end();
        return held(image);
    });
}

PersonMasks::PersonMasks() : segmentation_(PersonSegmentation::create()) {}

bool PersonMasks::possible() {
    // Probed once per process with a temporary object; the static's initialisation is thread-safe,
    // so no mutex is needed.
    static const bool available = [] {
        auto segmentation = PersonSegmentation::create();
        return segmentation && segmentation->available();
    }();
    return available;
}

std::optional<QImage> PersonMasks::mask(const QImage& camera, double t, bool live) {
    std::lock_guard lock(mutex_);
    // Reuse leaves the stored time alone, so a run of close frames can't keep stretching one mask:
    // computed at 1.00 s, it still serves 1.09 s but not 1.15 s. Non-live calls skip this test and
    // segment every frame.
    if (live && last_ && std::abs(t - last_->t) < 0.1 && last_->size == camera.size())
        return last_->mask;
    if (!segmentation_ || !segmentation_->available()) return std::nullopt;
    // The view only points into this converted image, so it must outlive the segment() call.
    const QImage bgra = camera.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const BgraView view{bgra.constBits(), bgra.width(), bgra.height(),
                        static_cast<int>(bgra.bytesPerLine())};
    const auto found = segmentation_->segment(view, live ? PersonSegmentation::Quality::fast
                                                         : PersonSegmentation::Quality::balanced);
    if (!found || found->width <= 0 || found->height <= 0) return std::nullopt;
    QImage raw(found->pixels.data(), found->width, found->height, found->width,
               QImage::Format_Grayscale8);
    QImage scaled = raw.scaled(camera.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    last_ = Last{t, camera.size(), scaled};
    return scaled;
}

} // namespace velmo
