/*
 * Turns tick times, peaks, activity samples and clicks into what lies between x0 and x1, where
 * content x is time × pps. Each list is entered at its first candidate, found by arithmetic or
 * binary search, and left at the first one right of x1, so the cost follows the visible range and
 * not the length of the take.
 */
#include "ui/timeline/lane_marks.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui::timeline {
namespace {

constexpr double kEndSlack = 0.000001;
constexpr double kPeaksPerSecond = 20;

} // namespace

// At 10 points a second, 5 s gives 50 points, too close, and 10 s gives 100, so the step is 10.
double rulerStep(double pps) {
    for (double step : {0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0})
        if (step * pps >= 64) return step;
    return 1200;
}

std::vector<double> rulerTicks(double duration, double pps, double x0, double x1,
                               double labelWidth) {
    std::vector<double> ticks;
    // The negated comparisons also turn away values that are not numbers.
    if (!(duration + kEndSlack >= 0) || !(pps > 0)) return ticks;
    const double step = rulerStep(pps);
    // Multiples of every step are exact in binary, so i × step equals repeated addition.
    const double first = std::max(0.0, std::floor((x0 - labelWidth) / (step * pps)));
    for (double i = first;; ++i) {
        const double t = i * step;
        // The slack keeps the end tick when the duration falls short by rounding: 9.9999999 s
        // still gets its tick at 10.
        if (t > duration + kEndSlack || t * pps > x1) break;
        ticks.push_back(t);
    }
    return ticks;
}

std::size_t waveformGroup(double pps) {
    const double g = std::trunc(40 / pps);
    return g >= 1 ? static_cast<std::size_t>(g) : 1;
}

double waveformBarWidth(double pps) {
    return std::max(pps / kPeaksPerSecond * static_cast<double>(waveformGroup(pps)) - 0.5, 1.0);
}

std::vector<Box> waveformBars(const std::vector<float>& peaks, double pps, double height, double x0,
                              double x1) {
    std::vector<Box> bars;
    const std::size_t n = peaks.size();
    if (n == 0 || !(pps > 0)) return bars;
    const std::size_t g = waveformGroup(pps);
    const double perPeak = pps / kPeaksPerSecond;
    const double width = waveformBarWidth(pps);
    // The first group whose bar reaches x0.
    const double firstPeak = std::max(0.0, std::floor((x0 - width) / perPeak));
    // Compared as doubles before the cast, since casting a value too large for size_t is
    // undefined.
    std::size_t m = firstPeak >= static_cast<double>(n) ? n : static_cast<std::size_t>(firstPeak);
    // Back to a multiple of g, so that a bar covers the same peaks wherever the view starts;
    // otherwise bars would change shape while scrolling. With g = 5, peak 13 becomes 10.
    m -= m % g;
    for (; m < n; m += g) {
        const double x = perPeak * static_cast<double>(m);
        if (x > x1) break;
        const float value =
            *std::max_element(peaks.begin() + static_cast<std::ptrdiff_t>(m),
                              peaks.begin() + static_cast<std::ptrdiff_t>(std::min(m + g, n)));
        // In a lane 36 points high a peak of 0.5 gives a bar of 15 at y 10.5; silence keeps a
        // 1-point line.
        const double h = std::max((height - 6) * value, 1.0);
        bars.push_back(Box{x, (height - h) / 2, width, h});
    }
    return bars;
}

std::vector<Box> activityBars(const std::vector<Activity>& samples, double pps, double height,
                              double x0, double x1, double screenShare) {
    std::vector<Box> bars;
    // Not a number, or out of 0..1 (a damaged document): the frame counts as the whole screen.
    if (!(screenShare > 0 && screenShare <= 1)) screenShare = 1;
    const double width = std::max(pps * 0.1 - 0.5, 1.0);
    auto from = std::lower_bound(samples.begin(), samples.end(), (x0 - width) / pps,
                                 [](const Activity& s, double t) { return s.t < t; });
    for (auto it = from; it != samples.end() && it->t * pps <= x1; ++it) {
        // The changed area lies inside its box. Takes recorded while overlapping reports were
        // counted again hold more; the box bounds them.
        const double a =
            std::min(it->a, std::max(it->x1 - it->x0, 0.0) * std::max(it->y1 - it->y0, 0.0));
        // A change of 0.4 of a frame that covers half the display counts as 0.2 and stays. An area
        // that is not a number is left out too.
        if (!(a * screenShare < 0.3)) continue;
        // The square root lifts small changes: 0.015 of the frame, a quarter of 0.06, reaches half
        // the height.
        const double h = (height - 10) * std::min(std::sqrt(std::max(a, 0.0) / 0.06), 1.0);
        bars.push_back(Box{it->t * pps, (height - 4) - h, width, std::max(h, 1.0)});
    }
    return bars;
}

std::vector<Box> clickDots(const std::vector<Click>& clicks, double pps, double x0, double x1) {
    std::vector<Box> dots;
    auto from = std::lower_bound(clicks.begin(), clicks.end(), (x0 - 2.5) / pps,
                                 [](const Click& c, double t) { return c.t < t; });
    for (auto it = from; it != clicks.end() && it->t * pps - 2.5 <= x1; ++it)
        dots.push_back(Box{it->t * pps - 2.5, 4, 5, 5});
    return dots;
}

} // namespace velmo::ui::timeline
