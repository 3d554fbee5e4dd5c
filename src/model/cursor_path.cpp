/*
 * Precomputes the drawn pointer for a whole take, so that reading it is only a lookup. The
 * constructor walks the frames once in time order, carrying position, velocity, shape and time of
 * last movement from one to the next, then walks back to fill in the time until the next movement.
 * Without cursor samples the lists stay empty, which the readers check first.
 */
#include "model/cursor_path.h"

#include "model/auto_zoom.h"
#include "model/sample_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {

namespace {

constexpr double kFastest = 60;     // rate with no smoothing
constexpr double kSmoothRange = 48; // smoothing 1 slows the rate to 12
constexpr double kRawBelow = 0.01;
constexpr double kClickPull = 0.3; // seconds before a click in which it pulls the cursor
constexpr double kClickRate = 34;  // the least rate of that pull
constexpr double kMoved = 0.0005;

} // namespace

CursorPath::CursorPath(const Recording& r, double smoothing) {
    const auto& samples = r.cursor;
    if (samples.empty()) return;
    const std::size_t n = SampleGrid::count(r.duration, kRate);

    // NaN is not >= 0 and takes the fastest rate.
    const double w = smoothing >= 0 ? kFastest - kSmoothRange * std::min(smoothing, 1.0) : kFastest;
    // A critically damped spring trails a steadily moving target by 2 / rate seconds, so the
    // target is read that much ahead: smoothing 1 gives rate 12 and a lead of 1/6 s.
    const double lead = 2 / w;
    const bool raw = smoothing <= kRawBelow;

    std::vector<const Click*> clicks;
    clicks.reserve(r.clicks.size());
    for (const auto& c : r.clicks)
        clicks.push_back(&c);
    std::stable_sort(clicks.begin(), clicks.end(),
                     [](const Click* a, const Click* b) { return a->t < b->t; });

    xs.reserve(n);
    ys.reserve(n);
    shapes.reserve(n);
    still.reserve(n);
    Point pos{samples.front().x, samples.front().y}, vel{0, 0}, previousRaw = pos;
    int shape = 0;
    double lastMove = 0;
    std::size_t nextClick = 0, nextSample = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = static_cast<double>(i) / kRate;
        Point target = *AutoZoom::cursor(samples, a + lead);
        // Clicks are passed in time order, hence the sort; one exactly at this frame still pulls.
        while (nextClick < clicks.size() && clicks[nextClick]->t < a)
            ++nextClick;
        double k = w;
        if (nextClick < clicks.size() && clicks[nextClick]->t - a < kClickPull) {
            target = {clicks[nextClick]->x, clicks[nextClick]->y};
            k = std::max(w, kClickRate);
        }
        if (raw) {
            pos = target;
        } else {
            vel.x += ((target.x - pos.x) * k * k - vel.x * 2 * k) / kRate;
            vel.y += ((target.y - pos.y) * k * k - vel.y * 2 * k) / kRate;
            pos.x += vel.x / kRate;
            pos.y += vel.y / kRate;
        }
        Point rawPos = *AutoZoom::cursor(samples, a);
        // Rest is judged on the recorded pointer, not the smoothed one, which goes on gliding
        // after the hand stops.
        if (std::hypot(rawPos.x - previousRaw.x, rawPos.y - previousRaw.y) > kMoved) lastMove = a;
        previousRaw = rawPos;
        while (nextSample < samples.size() && samples[nextSample].t <= a) {
            // A sample without a shape leaves the previous one in force.
            if (samples[nextSample].s) shape = *samples[nextSample].s;
            ++nextSample;
        }
        xs.push_back(pos.x);
        ys.push_back(pos.y);
        shapes.push_back(shape);
        still.push_back(a - lastMove);
    }

    ahead.assign(n, std::numeric_limits<double>::infinity());
    // Runs backwards because each entry builds on the one after it. A still of exactly 0 marks a
    // frame with movement: if entry 5 moved, entry 4 gets 1/60 s and entry 3 gets 2/60 s. After
    // the last movement, infinity carries through.
    for (std::size_t i = n - 1; i-- > 0;)
        ahead[i] = still[i + 1] == 0 ? 1 / kRate : ahead[i + 1] + 1 / kRate;
}

Point CursorPath::position(double t) const {
    if (empty()) return {0.5, 0.5};
    auto s = SampleGrid::slot(t, kRate, xs.size());
    return {SampleGrid::mix(xs[s.i], xs[s.j], s.f), SampleGrid::mix(ys[s.i], ys[s.j], s.f)};
}

std::size_t CursorPath::index(double t) const {
    return empty() ? 0 : SampleGrid::nearest(t, kRate, xs.size());
}

} // namespace velmo
