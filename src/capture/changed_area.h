#pragma once

// How much of a captured picture a frame's changed rectangles cover. A stream may report a
// region more than once (a window that moved, its old place, what showed behind it), and a
// region that changes in several frames changes one place: each point counts once.

#include "model/geometry.h"

#include <vector>

namespace velmo {

// The share of the unit square (0..1 in x and y) covered by the union of `rects`, which are
// normalised to it; parts outside it count for nothing.
double coveredShare(const std::vector<Rect>& rects);

} // namespace velmo
