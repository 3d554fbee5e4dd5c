#include "render/layers/ripple_layer.h"

#include "render/scene/scene_renderer.h"

#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <vector>

namespace velmo {

namespace {

// A value that changes linearly from a at r0 to b at r1, held beyond both ends.
double ramp(double r, double r0, double a, double r1, double b) {
    if (r <= r0) return a;
    if (r >= r1) return b;
    return a + (b - a) * (r - r0) / (r1 - r0);
}

// One ripple under way: where, how far along (p, 0..1), how strong (a) and how large (G).
struct Ripple {
    QPointF centre;
    double p, a, G;
};

// The ripples of the clicks under way at t.
std::vector<Ripple> ripplesAt(double t, const RenderScene& scene, const Framing& f, QSizeF out,
                              double u) {
    const Style& style = scene.edit.style;
    const Insets& crop = style.crop;
    std::vector<Ripple> ripples;
    for (const Click& click : scene.recording->clicks) {
        const double c = click.t;
        if (!(c <= t && t - c < 0.5)) continue;
        if (!(click.x > crop.l && click.x < 1 - crop.r && click.y > crop.t && click.y < 1 - crop.b))
            continue;
        const QPointF centre = f.map(f.layoutPoint(QPointF(click.x, click.y), crop, false), out);
        const double p = (t - c) * 2;
        const double g = 1 - std::pow(1 - p, 3);
        const double G = style.rippleSize * u * (36 * g + 8) * std::sqrt(f.zoom);
        if (!(G > 0) || !std::isfinite(G)) continue;
        ripples.push_back({centre, p, std::pow(1 - p, 1.5), G});
    }
    return ripples;
}

// The square a ripple's halo is drawn in; the ring and disc lie inside it.
QRectF haloSquare(const Ripple& r, double u) {
    return QRectF(r.centre.x() - r.G - 8 * u, r.centre.y() - r.G - 8 * u, 2 * r.G + 16 * u,
                  2 * r.G + 16 * u);
}

} // namespace

QRect RippleLayer::bounds(double t, const RenderScene& scene, const Framing& f, QSizeF out,
                          double u) {
    QRectF all;
    for (const Ripple& r : ripplesAt(t, scene, f, out, u))
        all = all.united(haloSquare(r, u));
    // A pixel the square touches in part is drawn too.
    return all.isEmpty() ? QRect() : all.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void RippleLayer::draw(QPainter& painter, double t, const RenderScene& scene, const Framing& f,
                       QSizeF out, double u) {
    const Style& style = scene.edit.style;
    const QColor colour =
        QColor::fromRgbF(static_cast<float>(std::clamp(style.rippleColor.r, 0.0, 1.0)),
                         static_cast<float>(std::clamp(style.rippleColor.g, 0.0, 1.0)),
                         static_cast<float>(std::clamp(style.rippleColor.b, 0.0, 1.0)));
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const Ripple& ripple : ripplesAt(t, scene, f, out, u)) {
        const QPointF centre = ripple.centre;
        const double p = ripple.p, a = ripple.a, G = ripple.G;
        const double H = (0.12 * p + 0.2) * G;

        // Halo: dark at the ring, gone 7 units outside it; black whatever the ripple colour.
        const double h0 = G - 1.2 * H, h1 = G + 7 * u;
        QRadialGradient halo(centre, h1);
        halo.setColorAt(std::clamp(h0 / h1, 0.0, 1.0),
                        QColor::fromRgbF(0, 0, 0, static_cast<float>(0.26 * a)));
        halo.setColorAt(1, QColor(0, 0, 0, 0));
        painter.setBrush(halo);
        painter.drawRect(haloSquare(ripple, u));

        // The ring over the disc, both faded out towards the edge: one colour whose opacity
        // depends only on the distance from the click.
        const double ringIn = G - H, ringFull = G - 0.35 * H;
        auto opacity = [&](double r) {
            const double disc = ramp(r, 0.2 * G, 0.3 * a, G, 0.12 * a);
            const double ring = ramp(r, ringIn, 0, ringFull, a);
            const double edge = ramp(r, ringFull, 1, G, 0);
            return (ring + disc * (1 - ring)) * edge;
        };
        QRadialGradient fill(centre, G);
        const double stops[] = {0, 0.2 * G, ringIn, ringFull, G};
        for (int i = 0; i + 1 < 5; ++i) {
            const double r0 = std::max(0.0, stops[i]), r1 = std::max(r0, stops[i + 1]);
            for (int j = 0; j < 6; ++j) {
                const double r = r0 + (r1 - r0) * j / 6;
                QColor c2 = colour;
                c2.setAlphaF(static_cast<float>(std::clamp(opacity(r), 0.0, 1.0)));
                fill.setColorAt(std::clamp(r / G, 0.0, 1.0), c2);
            }
        }
        QColor end = colour;
        end.setAlphaF(0);
        fill.setColorAt(1, end);
        painter.setBrush(fill);
        painter.drawRect(QRectF(centre.x() - G, centre.y() - G, 2 * G, 2 * G));
    }
    painter.restore();
}

void SceneRenderer::drawRipples(QPainter& stack, const Stage& s) {
    RippleLayer::draw(stack, s.t, s.scene, s.f, s.out, s.u);
}

} // namespace velmo
