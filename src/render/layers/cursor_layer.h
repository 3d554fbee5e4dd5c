#pragma once

// The re-drawn pointer of takes whose video holds no cursor: it follows the smoothed track,
// uses the shapes recorded with the take (or our own arrow), dips on clicks, fades while the
// mouse rests, tilts against fast horizontal moves and smears along its velocity. Positions are
// output pixels, origin top-left.
//
// Threads: the compositor queue of the renderer whose cache is passed; the cache's lock guards
// the track slot and the sprites.

#include "model/cursor_path.h"
#include "model/recording.h"
#include "render/scene/framing.h"
#include "render/scene/render_cache.h"
#include "render/scene/render_scene.h"
#include "render/scene/shared_image.h"

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <memory>
#include <optional>

namespace velmo {

class CursorLayer {
public:
    // Where and how the cursor stands at one frame.
    struct Pose {
        SharedImage image;    // the picture as loaded
        QTransform transform; // picture pixels → output pixels
        double alpha = 1;     // 0.01 < alpha ≤ 1
        QPointF tip;          // the hot spot in the output
        double unit = 0;      // output pixels per cursor point, click dip included
        QPointF velocity;     // the tip's move over the last 1/60 s, output pixels
        CursorShape shape;
    };

    // The shape of our own arrow (points), used when no recorded shape can be shown.
    static CursorShape arrowShape();
    // Our own arrow: 72 × 104 pixels, four per point; black with a white edge.
    static QImage arrow();

    // The smoothed track of the recording, built once per take and smoothing.
    static std::shared_ptr<const CursorPath> path(RenderCache& cache, const Recording& recording,
                                                  double smoothing);
    // The picture of recorded shape i, else the arrow; none when neither can be had.
    static std::optional<std::pair<SharedImage, CursorShape>> sprite(RenderCache& cache, int i,
                                                                     const RenderScene& scene);

    // None when no cursor is drawn at t (no track, resting, outside the visible screen).
    static std::optional<Pose> pose(RenderCache& cache, double t, const RenderScene& scene,
                                    const Framing& f, QSizeF out, double k);

    // The output pixels draw() may touch at t; empty when no cursor is drawn.
    static QRect bounds(RenderCache& cache, double t, const RenderScene& scene, const Framing& f,
                        QSizeF out, double k);
    // Draws the cursor of frame t.
    static void draw(QPainter& painter, RenderCache& cache, double t, const RenderScene& scene,
                     const Framing& f, QSizeF out, double k);
};

} // namespace velmo
