#pragma once

// The take's logo in a corner of every frame, decoded once and kept with the renderer's
// sprites. Only pictures among the application's kept logo copies are shown.

#include "model/style_parts.h"
#include "render/scene/render_cache.h"

#include <QPainter>
#include <QSizeF>

namespace velmo {

class LogoLayer {
public:
    // Where the logo of a w × h picture goes (output pixels, origin top-left).
    static QRectF place(const LogoStyle& logo, QSizeF picture, QSizeF out, double u);
    // Draws the logo; nothing when its picture cannot be had.
    static void draw(QPainter& painter, RenderCache& cache, const LogoStyle& logo, QSizeF out,
                     double u);
};

} // namespace velmo
