#include "platform/sound/audio_mixdown.h"

#include <algorithm>
#include <cmath>

namespace velmo {

void VolumeAutomation::add(Point p) {
    auto pos = std::upper_bound(points_.begin(), points_.end(), p.start,
                                [](double t, const Point& q) { return t < q.start; });
    points_.insert(pos, p);
}

double VolumeAutomation::at(double t) const {
    auto it = std::upper_bound(points_.begin(), points_.end(), t,
                               [](double v, const Point& q) { return v < q.start; });
    if (it == points_.begin()) return 1.0;
    const Point& p = *std::prev(it);
    if (p.length > 0 && t < p.start + p.length)
        return p.from + (p.to - p.from) * ((t - p.start) / p.length);
    return p.to;
}

std::vector<double> tempoChain(double rate) {
    std::vector<double> chain;
    if (!(rate > 0) || !std::isfinite(rate) || std::abs(rate - 1.0) < 1e-9) return chain;
    while (rate < 0.5) {
        chain.push_back(0.5);
        rate /= 0.5;
    }
    while (rate > 100.0) {
        chain.push_back(100.0);
        rate /= 100.0;
    }
    if (std::abs(rate - 1.0) >= 1e-9) chain.push_back(rate);
    return chain;
}

} // namespace velmo
