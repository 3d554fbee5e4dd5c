/*
 * Turns times into positions in lists sampled at a fixed rate. Times are limited while still
 * doubles, because converting an out-of-range double to an integer is undefined.
 */
#include "model/sample_grid.h"

#include <algorithm>
#include <cmath>

namespace velmo {

std::size_t SampleGrid::count(double seconds, double rate) {
    double s = seconds > 0 ? std::min(seconds, kMaxSeconds) : 0.0; // NaN fails the test too
    // 1.5 seconds at 60 a second give 90 + 2 = 92 entries.
    return static_cast<std::size_t>(s * rate) + 2;
}

SampleGrid::Slot SampleGrid::slot(double t, double rate, std::size_t n) {
    double last = static_cast<double>(n - 1);
    double u = t * rate;
    u = u > 0 ? std::min(u, last) : 0.0;
    Slot s;
    s.i = static_cast<std::size_t>(u);
    // On the last entry both neighbours coincide: n = 5 and u = 4 give i = j = 4, f = 0.
    s.j = std::min(s.i + 1, n - 1);
    s.f = u - static_cast<double>(s.i);
    return s;
}

std::size_t SampleGrid::nearest(double t, double rate, std::size_t n) {
    double u = std::round(t * rate);
    double last = static_cast<double>(n - 1);
    u = u > 0 ? std::min(u, last) : 0.0;
    return static_cast<std::size_t>(u);
}

} // namespace velmo
