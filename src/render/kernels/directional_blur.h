#pragma once

// Blurs of a camera move, on premultiplied ARGB32 images whose edges extend outwards (edge
// pixels repeated). Coordinates are pixels with the origin at the top-left.

#include <QImage>
#include <QPointF>

namespace velmo {

// Streaks every pixel along the line to `center`: a pixel at distance r is averaged over a
// length of amount × r / (half the image's diagonal), so the corners get `amount` pixels.
QImage zoomBlur(const QImage& image, QPointF center, double amount);

// Averages every pixel along a straight line of `radius` pixels to each side, in the direction
// `angle` (radians, x to the right, y downwards).
QImage motionBlur(const QImage& image, double radius, double angle);

// Each cell of `cell` pixels, laid out from `origin`, takes the colour at its centre.
QImage pixellate(const QImage& image, double cell, QPointF origin);

} // namespace velmo
