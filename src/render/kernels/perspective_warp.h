#pragma once

// Draws a picture through a perspective transform over another, sampling bilinearly.

#include <QImage>
#include <QPointF>
#include <QTransform>

namespace velmo {

// src's top-left pixel sits at `origin` before the transform; `transform` maps those positions
// into dst's pixels. Outside src is transparent. Both premultiplied ARGB32.
void warpOver(QImage& dst, const QImage& src, QPointF origin, const QTransform& transform);

} // namespace velmo
