#pragma once

// Unscaled pictures laid onto the frame by the context's threads, with the raster engine's own
// arithmetic: a full-frame layer drawn through QPainter would be split by its own thread pool
// into dozens of hand-offs per frame.

#include <QImage>
#include <QPoint>
#include <QRegion>

namespace velmo {

enum class LayerPlace { over, under, replace };

// Composites src (premultiplied ARGB32) with its top-left at `at` over, or under, the pixels of
// dst (premultiplied ARGB32) inside `clip`, or puts it in their place. Pixel for pixel what
// QPainter's SourceOver, DestinationOver and Source make.
void blitLayer(QImage& dst, const QImage& src, QPoint at, const QRegion& clip, LayerPlace place);

} // namespace velmo
