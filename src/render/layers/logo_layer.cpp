/*
 * Scales the take's logo from its style, sets it into one corner of the output and paints it over
 * the frame. SceneRenderer calls in only when the style has a logo, and the picture comes through
 * the renderer's cache.
 */
#include "render/layers/logo_layer.h"

#include "render/scene/overlay_pictures.h"
#include "render/scene/scene_renderer.h"

#include <algorithm>

namespace velmo {

QRectF LogoLayer::place(const LogoStyle& logo, QSizeF picture, QSizeF out, double u) {
    const double W = out.width(), H = out.height();
    const double h = std::min(W, H) * logo.size;
    // The width follows the picture's own shape, so its height must not be zero; draw() checks
    // that first. With a 1920 × 1080 output, size 0.1 and a 200 × 100 picture, h is 108 and w is
    // 216.
    const double w = h * picture.width() / picture.height();
    const double m = 36 * u;
    const bool right = logo.corner == CamStyle::Corner::tr || logo.corner == CamStyle::Corner::br;
    const bool top = logo.corner == CamStyle::Corner::tl || logo.corner == CamStyle::Corner::tr;
    return QRectF(right ? W - m - w : m, top ? m : H - m - h, w, h);
}

void LogoLayer::draw(QPainter& painter, RenderCache& cache, const LogoStyle& logo, QSizeF out,
                     double u) {
    const SharedImage picture = overlay_pictures::load(cache, "logo:" + logo.path,
                                                       overlay_pictures::logoFolder(), logo.path);
    if (!picture || picture->height() <= 0) return;
    painter.save();
    // Multiplies into the painter's current opacity, so a fade already set there still applies.
    painter.setOpacity(painter.opacity() * std::clamp(logo.opacity, 0.0, 1.0));
    painter.drawImage(place(logo, QSizeF(picture->size()), out, u), *picture);
    painter.restore();
}

void SceneRenderer::drawLogo(QPainter& frame, const Stage& s) {
    if (const auto& logo = s.scene.edit.style.logo)
        LogoLayer::draw(frame, cache_, *logo, s.out, s.u);
}

} // namespace velmo
