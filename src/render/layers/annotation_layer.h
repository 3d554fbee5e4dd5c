#pragma once

// Callouts over the zoomed screen: text bubbles, arrows (with an optional label), boxes,
// ellipses, highlights and pictures in six tints, and the entrance motion of text bubbles. Each
// callout is drawn into a bitmap of its own bounds only. Positions are output pixels, origin
// top-left. Stateless; any thread.

#include "model/timeline_items.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace velmo {

class AnnotationArt {
public:
    // A callout's picture and where its top-left corner goes in the output.
    struct Placed {
        QImage image;
        QPointF at;
    };
    // The entrance of a text callout: the text to show, a scale about the picture's centre and
    // an offset in design units (dy upwards).
    struct Arrival {
        QString text;
        double scale = 1;
        double dx = 0;
        double dy = 0;
    };

    static QColor tint(Annotation::Tint tint);

    // `from`/`to` in output pixels; `unit` output pixels per design point; `alpha` the overall
    // opacity; `grow` how much of an arrow is drawn. `picture` is the image callout's decoded
    // picture (null when it has none). None when there is nothing to draw.
    static std::optional<Placed> image(const Annotation& annotation, QPointF from, QPointF to,
                                       double unit, double alpha, double grow, QSizeF out,
                                       const QImage* picture = nullptr);

    static Arrival arrival(const Annotation& annotation, double t);

    // Where a text callout's bubble lies once it has arrived, in output pixels: what the editor
    // lets the user grab. A bubble that starts inside the `out` picture stays inside it.
    static QRectF textBounds(const Annotation& annotation, QPointF from, QPointF to, double unit,
                             QSizeF out);
};

} // namespace velmo
