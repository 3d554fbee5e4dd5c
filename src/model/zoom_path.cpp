#include "model/zoom_path.h"

#include "model/sample_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace velmo {

namespace {

constexpr double kMaxScale = 10; // the editor offers up to 4.5

constexpr double kDt = 1 / ZoomPath::kRate;
constexpr double kSettle = 3;       // seconds sampled past the last zoom
constexpr double kLookAhead = 0.45; // the free camera aims at the track this far ahead
constexpr double kHoldGap = 0.7;    // shorter gaps between zooms are held through
constexpr double kReleaseShare = 0.6;
constexpr double kReleaseBefore = 0.3;
constexpr double kDeadX = 0.55; // dead zone, in half visible widths
constexpr double kDeadY = 0.75;
constexpr double kFocusShare = 0.73; // focus rate against magnification rate
constexpr double kSpotRate = 8;
constexpr double kTiltRate = 6.5;
constexpr double kSnapValue = 0.00001;
constexpr double kSnapSpeed = 0.0001;

double magnificationRate(Zoom::Pace pace) {
    switch (pace) {
    case Zoom::Pace::gentle:
        return 5.5;
    case Zoom::Pace::quick:
        return 10;
    case Zoom::Pace::balanced:
        break;
    }
    return 7.5;
}

// A critically damped spring, stepped by its exact solution so that any rate stays stable.
struct Spring {
    double x = 0;
    double v = 0;

    void step(double target, double rate, double decay) {
        double d = x - target;
        double c = v + rate * d;
        x = target + decay * (d + c * kDt);
        v = decay * (v - rate * c * kDt);
        if (std::abs(x - target) <= kSnapValue && std::abs(v) < kSnapSpeed) {
            x = target;
            v = 0;
        }
    }
};

// exp(-rate * dt) for a rate, computed once per rate in use.
struct Decay {
    double rate = -1;
    double value = 1;
    double operator()(double r) {
        if (r != rate) {
            rate = r;
            value = std::exp(-r * kDt);
        }
        return value;
    }
};

struct Cache {
    std::mutex lock;
    std::vector<Zoom> zooms;
    Uuid track;
    std::optional<ZoomPath> path;
};

Cache& cache() {
    static Cache c; // made on first use
    return c;
}

} // namespace

ZoomPath::ZoomPath(const std::vector<Zoom>& zoomList, const FocusTrack& track) {
    std::vector<const Zoom*> zooms;
    zooms.reserve(zoomList.size());
    for (const auto& z : zoomList)
        zooms.push_back(&z);
    std::stable_sort(zooms.begin(), zooms.end(),
                     [](const Zoom* a, const Zoom* b) { return a->start < b->start; });

    double span = kSettle;
    if (!zooms.empty()) {
        double last = -std::numeric_limits<double>::infinity();
        for (const Zoom* z : zooms)
            last = std::max(last, z->end);
        span = last + kSettle;
    }
    const std::size_t n = SampleGrid::count(span, kRate);

    // Release: short gaps and overlaps hold the camera in; otherwise it leaves 0.3 s before the
    // end, never before 60 % of the zoom has passed.
    std::vector<double> release(zooms.size());
    for (std::size_t i = 0; i < zooms.size(); ++i) {
        const Zoom& z = *zooms[i];
        if (i + 1 < zooms.size() && zooms[i + 1]->start - z.end < kHoldGap)
            release[i] = zooms[i + 1]->start;
        else
            release[i] =
                std::max(z.start + kReleaseShare * (z.end - z.start), z.end - kReleaseBefore);
    }

    auto samples = std::make_shared<Samples>();
    for (auto* list :
         {&samples->amount, &samples->xs, &samples->ys, &samples->spot, &samples->tilt})
        list->reserve(n);

    Point target = track.at(0);
    Spring mag{1, 0}, fx{target.x, 0}, fy{target.y, 0}, spot{0, 0}, tilt{0, 0};
    Decay magDecay, focusDecay, spotDecay, tiltDecay;
    Zoom::Pace pace = Zoom::Pace::balanced;
    std::size_t cursor = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k) / kRate;
        while (cursor < zooms.size() && release[cursor] <= t)
            ++cursor;
        const Zoom* active =
            cursor < zooms.size() && zooms[cursor]->start <= t ? zooms[cursor] : nullptr;

        if (!active) {
            target = track.at(t + kLookAhead);
        } else if (active->pinned) {
            target = *active->pinned;
        } else {
            Point p = track.at(t);
            double h = 0.5 / std::clamp(active->scale, 1.0, kMaxScale);
            if (std::abs(p.x - target.x) > kDeadX * h || std::abs(p.y - target.y) > kDeadY * h)
                target = p;
        }
        if (active) pace = active->pace.value_or(Zoom::Pace::balanced);

        const double magRate = magnificationRate(pace);
        const double focusRate = kFocusShare * magRate;
        // A hand-edited scale far past what the editor offers would magnify the screen into
        // pictures too large to draw.
        mag.step(active ? std::min(active->scale, kMaxScale) : 1.0, magRate, magDecay(magRate));
        fx.step(target.x, focusRate, focusDecay(focusRate));
        fy.step(target.y, focusRate, focusDecay(focusRate));
        spot.step(active && active->spotlight.value_or(false) ? 1 : 0, kSpotRate,
                  spotDecay(kSpotRate));
        tilt.step(active && active->tilt.value_or(false) ? 1 : 0, kTiltRate, tiltDecay(kTiltRate));

        samples->amount.push_back(mag.x);
        samples->xs.push_back(fx.x);
        samples->ys.push_back(fy.x);
        samples->spot.push_back(spot.x);
        samples->tilt.push_back(tilt.x);
    }
    samples_ = std::move(samples);
}

ZoomPath::Camera ZoomPath::at(double t) const {
    const Samples& s = *samples_;
    auto slot = SampleGrid::slot(t, kRate, s.amount.size());
    auto mix = [&](const std::vector<double>& list) {
        return SampleGrid::mix(list[slot.i], list[slot.j], slot.f);
    };
    return {mix(s.amount), {mix(s.xs), mix(s.ys)}, mix(s.spot), mix(s.tilt)};
}

ZoomPath ZoomPath::shared(const std::vector<Zoom>& zooms, const FocusTrack& track) {
    Cache& c = cache();
    std::lock_guard hold(c.lock);
    if (c.path && c.track == track.id && c.zooms == zooms) return *c.path;
    // Built under the lock: a caller wanting another pair waits for this build.
    ZoomPath path(zooms, track);
    c.path.reset(); // a failed copy below leaves a miss, never a mismatched entry
    c.zooms = zooms;
    c.track = track.id;
    c.path = path;
    return path;
}

} // namespace velmo
