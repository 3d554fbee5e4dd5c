#pragma once

// The pointer as the finished video draws it: for every 1/60 s of the take, the smoothed
// position, the shape in force, and how long the real pointer has rested and will rest. A plain
// value built once per take and smoothing; reading is constant time and allocation-free.

#include "model/recording.h"

#include <cstddef>
#include <vector>

namespace velmo {

struct CursorPath {
    static constexpr double kRate = 60;

    // All five lists have one length: duration * 60 + 2, or 0 without cursor samples.
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<int> shapes;   // index into the recording's cursorShapes
    std::vector<double> still; // seconds since the pointer last moved
    std::vector<double> ahead; // seconds until it next moves; infinity when it never does

    CursorPath() = default;
    // smoothing 0...1 trades steadiness for lag; 0.01 or less follows the pointer exactly.
    CursorPath(const Recording& recording, double smoothing);

    bool empty() const { return xs.empty(); }
    // The drawn position at time t; the frame's centre for an empty path.
    Point position(double t) const;
    // The entry holding the shape and resting times for time t; 0 for an empty path, which
    // has no entries to read.
    std::size_t index(double t) const;
};

} // namespace velmo
