// The cached whole-output layers beneath the screen: background, drop shadow and frame art.

#include "render/kernels/gaussian_blur.h"
#include "render/layers/card_art.h"
#include "render/scene/backgrounds.h"
#include "render/scene/cache_key.h"
#include "render/scene/frame_art.h"
#include "render/scene/scene_renderer.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// A black rounded rectangle at `alpha`, blurred with `sigma`, drawn over `into` (which covers
// `area` of the output). Large blurs run on a reduced copy: the result is smooth either way.
void blurredBody(QImage& into, const QRectF& area, const QRectF& body, double radius, double alpha,
                 double sigma) {
    // The blur is run at a working sigma of at most 6. A sigma of 58 gives a reduce of about
    // 0.103, so the layer is about a tenth of the area's size each way, while a sigma of 6 or less
    // keeps full size. The 1e-9 floor keeps a sigma of 0 from dividing by zero.
    const double reduce = std::min(1.0, 6.0 / std::max(sigma, 1e-9));
    const int w = static_cast<int>(std::ceil(area.width() * reduce));
    const int h = static_cast<int>(std::ceil(area.height() * reduce));
    QImage layer = transparentImage(QSize(std::max(1, w), std::max(1, h)));
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(reduce, reduce);
        // The painter applies this shift before the scale, so the area's top-left corner, which
        // may be negative, lands on the layer's first pixel.
        p.translate(-area.topLeft());
        QPainterPath path;
        path.addRoundedRect(body, radius, radius);
        QColor black(0, 0, 0);
        black.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
        p.fillPath(path, black);
    }
    gaussianBlur(layer, sigma * reduce, BlurEdge::transparent);
    QPainter p(&into);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle is the unrounded scaled size, not the layer's own size, which was
    // rounded up. Using the latter would shift and squeeze the shadow slightly.
    p.drawImage(QRectF(0, 0, into.width(), into.height()), layer,
                QRectF(0, 0, area.width() * reduce, area.height() * reduce));
}

// The static background at the output's size, black when the style has none.
QImage backgroundImage(const Style& style, QSizeF out) {
    if (auto image = Backgrounds::image(style, out)) return std::move(*image);
    QImage black = transparentImage(QSize(std::max(1, static_cast<int>(out.width())),
                                          std::max(1, static_cast<int>(out.height()))));
    black.fill(Qt::black);
    return black;
}

// shadowLayer(), backdropKey() and backdrop() share this test, so a shadow is part of the
// backdrop's key exactly when it is drawn.
bool hasShadow(const Style& style, const QRectF& rect) {
    return style.shadow > 0 && style.frame != ScreenFrame::macbook && !rect.isEmpty();
}

// Holds each input makeShadow() reads. If it comes to read another style field, add that here too,
// or a shadow made for the old value will be reused.
std::string shadowKey(const Style& style, const QRectF& rect, QSizeF out) {
    return CacheKey("shadow")
        .add(rect)
        .add(style.radius)
        .add(style.shadow)
        .add(json::text(style.frame))
        .add(out);
}

Layer makeShadow(const Style& style, const QRectF& rect, QSizeF out) {
    const double strength = style.shadow;
    const double u = unitScale(out);
    const FrameRoom room = frameRoom(style.frame);
    // The body covers the screen together with the room its frame takes around it, so the shadow
    // falls from the framed window.
    const QRectF body =
        rect.adjusted(-room.side * u, -room.top * u, room.side * u, room.bottom * u);
    const double rs = u * style.radius * 1.15;
    // Opacity stops growing at a strength of 2/3, while the blur below stops shrinking at 0.3. A
    // strength of 0.5 gives a = 0.75 and b = 0.5, so the first part drops 23u with alpha 0.255 and
    // sigma 29u.
    const double a = std::min(1.5 * strength, 1.0);
    const double b = std::max(strength, 0.3);
    // A tenth of the output is added on each side, so a body reaching just past the border still
    // blurs into view. An output of 1920 × 1080 gets a layer of 2304 × 1296 starting at (-192,
    // -108).
    const QRectF area(-0.1 * out.width(), -0.1 * out.height(), 1.2 * out.width(),
                      1.2 * out.height());
    QImage image = transparentImage(QSize(static_cast<int>(std::ceil(area.width())),
                                          static_cast<int>(std::ceil(area.height()))));
    struct Part {
        double down, alpha, sigma;
    };
    const Part parts[] = {{46 * u * strength, 0.34 * a, 58 * u * b},
                          {16 * u * strength, 0.34 * a, 20 * u * b},
                          {2 * u * strength, 0.28 * a, 2.5 * u * b}};
    for (const Part& part : parts) {
        const double corner = std::min(body.height() / 2, rs);
        blurredBody(image, area, body.translated(0, part.down), corner, part.alpha, part.sigma);
    }
    // Read before the image is moved from. It is the rounded-up pixel size, so one layer pixel
    // covers one output pixel.
    const QSizeF size(image.size());
    return Layer{velmo::held(std::move(image)), QRectF(area.topLeft(), size)};
}

bool hasChrome(const Style& style, const QRectF& rect) {
    return !rect.isEmpty() &&
           (style.frame != ScreenFrame::none || style.border > 0 || style.radius > 0);
}

// Frame art in the automatic theme follows the background's lightness.
bool chromeNeedsBackground(const Style& style) {
    return style.frame != ScreenFrame::none && style.frameTheme == FrameTheme::automatic;
}

// The lightness makeChrome() is given is not added itself: it follows from the theme and the
// background, and both are in the key.
std::string chromeKey(const Style& style, const QRectF& rect, QSizeF out) {
    return CacheKey("chrome")
        .add(Backgrounds::key(style))
        .add(rect)
        .add(json::text(style.frame))
        .add(json::text(style.frameTheme))
        .add(style.frameTitle)
        .add(style.radius)
        .add(style.border)
        .add(style.borderColor.r)
        .add(style.borderColor.g)
        .add(style.borderColor.b)
        .add(style.borderOpacity)
        .add(style.continuousCorners)
        .add(out);
}

// Whether the frame art is drawn light; `background` is only asked when chromeNeedsBackground().
bool lightChrome(const Style& style, const QImage* background) {
    // With no background to judge by, the automatic theme falls back to dark art.
    return style.frameTheme == FrameTheme::light ||
           (chromeNeedsBackground(style) && background && !background->isNull() &&
            CardArt::isLight(*background));
}

Layer makeChrome(const Style& style, const QRectF& rect, QSizeF out, bool light) {
    const double u = unitScale(out);
    const FrameRoom room = frameRoom(style.frame);
    const double top = room.top * u, bottom = room.bottom * u, side = room.side * u;
    const double bleed = std::max(style.border * u, 2 * u);
    // Art is made at up to twice the output's resolution, less when the framed screen is large. A
    // longest side of 1920 gives 3.125, capped to 2, and one of 3840 gives 1.5625. Callers check
    // hasChrome() first, so the sides are not empty here.
    const double scale =
        std::min(6000 / std::max(2 * side + rect.width(), top + rect.height() + bottom), 2.0);
    auto art = FrameArt::image(style, rect.size(), out, light, u * style.radius, bleed, scale);
    if (!art) return Layer{};
    const QSizeF size(art->width() / scale, art->height() / scale);
    // Dividing by the scale brought the size back to output units. The origin steps back by the
    // frame's room and the bleed, so the art's opening falls on the screen's rectangle.
    return Layer{velmo::held(std::move(*art)),
                 QRectF(QPointF(rect.x() - side - bleed, rect.y() - top - bleed), size)};
}

} // namespace

Layer SceneRenderer::background(const Style& style, QSizeF out) {
    const std::string key = CacheKey("background").add(Backgrounds::key(style)).add(out);
    return cache_.layer(key, [&] {
        return Layer{held(backgroundImage(style, out)), QRectF(0, 0, out.width(), out.height())};
    });
}

Layer SceneRenderer::shadowLayer(const Style& style, const QRectF& rect, QSizeF out) {
    if (!hasShadow(style, rect)) return {};
    return cache_.layer(shadowKey(style, rect, out), [&] { return makeShadow(style, rect, out); });
}

std::optional<Layer> SceneRenderer::chromeLayer(const Style& style, const QRectF& rect,
                                                QSizeF out) {
    if (!hasChrome(style, rect)) return std::nullopt;
    // Fetched before the cache is locked: the lock is not re-entrant.
    Layer backdrop;
    if (chromeNeedsBackground(style)) backdrop = background(style, out);
    Layer layer = cache_.layer(chromeKey(style, rect, out), [&] {
        return makeChrome(style, rect, out, lightChrome(style, backdrop.image.get()));
    });
    // No art and no need for art look the same to the caller.
    if (layer.empty()) return std::nullopt;
    return layer;
}

// The rectangle enters the key only through the shadow and the frame art. With neither, one
// picture serves wherever the screen lies. drawPlanes() builds the key of its converted rows from
// this one as well.
std::string SceneRenderer::backdropKey(const Style& style, const QRectF& rect, QSizeF out) {
    CacheKey key("backdrop");
    key.add(Backgrounds::key(style)).add(out);
    if (hasShadow(style, rect)) key.add(shadowKey(style, rect, out));
    if (hasChrome(style, rect)) key.add(chromeKey(style, rect, out));
    return key;
}

Layer SceneRenderer::backdrop(const Style& style, const QRectF& rect, QSizeF out) {
    // The shadow and frame art are made here and dropped once laid: while nothing moves, this
    // one picture is all that is kept of the three.
    return cache_.layer(backdropKey(style, rect, out), [&] {
        // Made directly rather than through background(), which would enter the cache again while
        // its lock is held.
        QImage image = backgroundImage(style, out);
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        // This only labels the pixels with the colour space and converts nothing.
        image.setColorSpace(RenderContext::colorSpace());
        // Judged before the shadow is painted, which would darken the picture and could turn the
        // frame's theme.
        const bool light = hasChrome(style, rect) && lightChrome(style, &image);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (hasShadow(style, rect)) drawLayer(p, makeShadow(style, rect, out), QTransform());
        if (hasChrome(style, rect)) drawLayer(p, makeChrome(style, rect, out, light), QTransform());
        // The painter must let go of the image before it is moved into the layer.
        p.end();
        return Layer{held(std::move(image)), QRectF(0, 0, out.width(), out.height())};
    });
}

} // namespace velmo
