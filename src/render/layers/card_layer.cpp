// Intro and end cards over the finished frame, and full-frame text screens. The art of each is
// drawn once per key and kept in its own slot, so a card and a text screen never evict each
// other.

#include "model/cards.h"
#include "render/layers/card_art.h"
#include "render/scene/backgrounds.h"
#include "render/scene/cache_key.h"
#include "render/scene/overlay_pictures.h"
#include "render/scene/scene_renderer.h"

#include <algorithm>

namespace velmo {

namespace {

SharedImage art(RenderCache& cache, RenderCache::Slot slot, const std::string& key,
                const std::string& title, const std::string& subtitle, const Style& style,
                QSizeF out, TextScreen::Layout layout) {
    return cache.slot<QImage>(slot, key, [&] {
        auto image = CardArt::image(title, subtitle, style, out, layout);
        // Nothing drawn is kept too, so a failing card is not tried again every frame.
        return image ? held(std::move(*image)) : std::make_shared<const QImage>();
    });
}

// The logo's name and its file as it is now, so a card drawn with a logo since deleted or
// changed is drawn anew.
std::string logoKey(const Style& style) {
    if (!style.logo) return {};
    return style.logo->path + "|" +
           overlay_pictures::stamp(overlay_pictures::logoFolder(), style.logo->path);
}

} // namespace

QImage SceneRenderer::withCard(const Card& card, double reveal, const QImage& frame,
                               const Style& style, QSize outSize) {
    const Cards::Motion motion = Cards::motion(style.transition, reveal);
    if (motion.alpha <= 0.001 || motion.rise >= 0.999) return frame;
    const QSizeF out(outSize);
    const std::string key = CacheKey("card")
                                .add(card.title)
                                .add(card.subtitle)
                                .add(card.duration)
                                .add(Backgrounds::key(style))
                                .add(logoKey(style))
                                .add(out);
    const SharedImage picture = art(cache_, RenderCache::Slot::card, key, card.title, card.subtitle,
                                    style, out, TextScreen::Layout::center);
    if (!picture || picture->isNull()) return frame;
    QImage result = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&result);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QPointF centre(out.width() / 2, out.height() / 2);
    p.translate(centre.x(), centre.y() - motion.rise * out.height());
    p.scale(motion.scale, motion.scale);
    p.translate(-centre);
    if (motion.alpha < 1) p.setOpacity(motion.alpha);
    p.drawImage(QPointF(0, 0), *picture);
    return result;
}

void SceneRenderer::drawTextScreen(QImage& frame, const Stage& s) {
    const auto& screens = s.scene.edit.screens;
    const auto it = std::find_if(screens.begin(), screens.end(), [&](const TextScreen& ts) {
        return ts.start <= s.t && s.t < ts.end;
    });
    if (it == screens.end()) return;
    const Style& style = s.scene.edit.style;
    const std::string key = CacheKey("screen")
                                .add(it->title)
                                .add(it->subtitle)
                                .add(static_cast<int>(it->layout))
                                .add(Backgrounds::key(style))
                                .add(logoKey(style))
                                .add(s.out);
    const SharedImage picture = art(cache_, RenderCache::Slot::textScreen, key, it->title,
                                    it->subtitle, style, s.out, it->layout);
    if (!picture || picture->isNull()) return;
    const double opacity = Cards::ease(std::min(s.t - it->start, it->end - s.t) / 0.35);
    QPainter p(&frame);
    p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    p.drawImage(QPointF(0, 0), *picture);
}

} // namespace velmo
