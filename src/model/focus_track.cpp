/*
 * Blends the two entries SampleGrid picks for a time, counting only indexes that both coordinate
 * lists have.
 */
#include "model/focus_track.h"

#include "model/sample_grid.h"

#include <algorithm>

namespace velmo {

Point FocusTrack::at(double t) const {
    std::size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return {0.5, 0.5};
    auto s = SampleGrid::slot(t, kRate, n);
    return {SampleGrid::mix(xs[s.i], xs[s.j], s.f), SampleGrid::mix(ys[s.i], ys[s.j], s.f)};
}

} // namespace velmo
