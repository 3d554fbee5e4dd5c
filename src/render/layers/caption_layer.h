#pragma once

// The caption line on screen at a frame: its words wrapped into at most three lines in the
// take's caption look, the spoken word marked, over a dark box or a soft shadow, then moved into
// view by the look's entry motion. Text is laid out with QTextLayout; word marks use the UTF-16
// ranges of the words in their line.
//
// Threads: the compositor queue of the renderer whose cache is passed; the cache's lock guards
// the one caption slot.

#include "model/aspect.h"
#include "model/caption_types.h"
#include "render/scene/render_cache.h"
#include "render/scene/render_scene.h"
#include "render/scene/shared_image.h"

#include <QPainter>
#include <QTransform>
#include <optional>
#include <string>

namespace velmo {

class CaptionLayer {
public:
    // Where the caption's words sit, for callers that need the layout without pixels.
    struct Lines {
        std::vector<QString> lines;
        double fontSize = 0; // S
        double pitch = 0;    // P
    };
    static Lines wrap(const QString& text, const CaptionStyle& style, Aspect aspect, QSizeF out);

    // The caption picture, placed in the output (its rect lies inside (0, 0, out)); cached in
    // one slot keyed by text, look, aspect, size and active word. Empty when nothing shows.
    static Layer caption(RenderCache& cache, const std::string& text, const CaptionStyle& style,
                         Aspect aspect, QSizeF out, std::optional<std::size_t> active);

    // The entry and exit of the line at t: a transform of the placed picture and an opacity.
    struct Motion {
        QTransform transform;
        double opacity = 1;
    };
    static Motion animated(const QRectF& bounds, const Caption& line, double t,
                           CaptionStyle::Motion motion, double u);

    // Draws the caption line of frame t; true when one was drawn.
    static bool draw(QPainter& painter, RenderCache& cache, const RenderScene& scene, double t,
                     QSizeF out, double u);
};

} // namespace velmo
