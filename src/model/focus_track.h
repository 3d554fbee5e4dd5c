#pragma once

// The smoothed point of interest of a take, 60 entries a second from time 0; the zoom camera
// centres on it. Built by AutoZoom::track, then only read.

#include "model/geometry.h"
#include "model/uuid.h"

#include <vector>

namespace velmo {

struct FocusTrack {
    static constexpr double kRate = 60;

    Uuid id; // new for every track built; the zoom path's cache knows a track by it
    std::vector<double> xs;
    std::vector<double> ys;

    // The point at source time t, interpolated, the time limited to the track; (0.5, 0.5) for
    // an empty track.
    Point at(double t) const;
};

} // namespace velmo
