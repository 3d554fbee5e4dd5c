#pragma once

// Click ripples: for every click of the last half second, a ring in the take's ripple colour
// that grows and fades over a faint disc and a soft dark halo. Stateless; nothing is cached, as
// each ripple is drawn only inside the small square around its click. Any thread.

#include "render/scene/framing.h"
#include "render/scene/render_scene.h"

#include <QPainter>

namespace velmo {

class RippleLayer {
public:
    // Draws the ripples under way at source time t (output pixels, origin top-left).
    static void draw(QPainter& painter, double t, const RenderScene& scene, const Framing& f,
                     QSizeF out, double u);
    // The output pixels draw() may touch at t; empty when no ripple is under way.
    static QRect bounds(double t, const RenderScene& scene, const Framing& f, QSizeF out, double u);
};

} // namespace velmo
