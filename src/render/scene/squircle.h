#pragma once

// The one rounded-rectangle outline of the renderer, in pixels with y growing downwards.

#include <QPainterPath>
#include <QRectF>

namespace velmo {

class Squircle {
public:
    // Which pair of corners stays square: the visual top (smallest y) or bottom (largest y).
    enum class Square { none, top, bottom };

    // Corners of `radius` (× 1.3 for continuous ones, and at most half of either side): quarter
    // circles of 8 segments, or with `continuous` quarters of the superellipse x⁴ + y⁴ = 1 of 16
    // segments, which meet the straight edges with continuous curvature. A radius of 0.01 or less
    // gives the plain rectangle, an empty rect an empty path.
    static QPainterPath path(const QRectF& rect, double radius, bool squareTop, bool continuous);
    static QPainterPath path(const QRectF& rect, double radius, Square square, bool continuous);

    // The corner size actually used for these arguments.
    static double cornerSize(const QRectF& rect, double radius, bool continuous);
};

} // namespace velmo
