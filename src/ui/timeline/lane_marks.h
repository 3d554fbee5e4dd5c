#pragma once

// What the ruler, the waveform lane and the activity lane draw, limited to a visible range of
// content x (points). Pure functions; the canvas paints the results.
//
// Threads: any (no shared state).

#include "model/recording.h"

#include <cstddef>
#include <vector>

namespace velmo::ui::timeline {

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};

// The ruler's step: the first of 0.25 s … 600 s at least 64 points apart, else 1,200 s.
double rulerStep(double pps);
// The tick times from 0 to the duration (the end included) whose tick or label can show in
// x0…x1; labels reach `labelWidth` points right of their tick.
std::vector<double> rulerTicks(double duration, double pps, double x0, double x1,
                               double labelWidth = 80);

// Peaks (20 a second) drawn per bar: about 2 points or more a bar.
std::size_t waveformGroup(double pps);
double waveformBarWidth(double pps);
// The bars of a lane `height` points high that meet x0…x1, centred on its middle.
std::vector<Box> waveformBars(const std::vector<float>& peaks, double pps, double height, double x0,
                              double x1);

// Activity samples of 30 % of the screen or more (whole-screen redraws) are left out; 6 % of the
// frame or more reach full height. `screenShare` is the share of its display the frame covers:
// a whole window or area that changes is no whole-screen change. `samples` must be in time
// order; only those meeting x0…x1 are drawn.
std::vector<Box> activityBars(const std::vector<Activity>& samples, double pps, double height,
                              double x0, double x1, double screenShare = 1);
// The 5-point dots of clicks (in time order) meeting x0…x1: the squares they are inscribed in.
std::vector<Box> clickDots(const std::vector<Click>& clicks, double pps, double x0, double x1);

} // namespace velmo::ui::timeline
