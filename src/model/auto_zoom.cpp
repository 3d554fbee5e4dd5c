/*
 * Derives three things from a recording: a smoothed focus path, proposed zooms and insets that
 * crop away bars at the edges. The path is a damped spring that follows the cursor, or nearby
 * activity while the cursor rests. For zooms, clicks and activity become events that are filtered,
 * sorted, clustered by time and place, and turned into ranges that merge when close. The functions
 * keep no state between calls.
 */
#include "model/auto_zoom.h"

#include "model/sample_grid.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// Focus track
constexpr double kLead = 0.08;   // the track looks this far ahead of the cursor
constexpr double kMoved = 0.002; // look-point movement that counts as the cursor moving
constexpr double kActivityWindow = 0.5;
constexpr double kRestBeforeActivity = 1.0;
// Change the two together: critical damping needs twice the square root of the stiffness, 2 × 9 =
// 18. With less damping the track would overshoot its target.
constexpr double kSpringK = 81; // rate 9 a second, critically damped
constexpr double kSpringDamp = 18;

// Zoom proposals
constexpr double kClickSize = 0.12;
constexpr double kEarliest = 0.6;
constexpr double kClusterGap = 1.5;
constexpr double kClusterReach = 0.3;
constexpr double kLeadIn = 0.5;
constexpr double kHoldAfter = 1.2;
constexpr double kMinLength = 1.6;
constexpr double kSmallExtent = 0.2;
constexpr double kMinScale = 1.5;
constexpr double kMaxScale = 2.4;
constexpr double kMergeGap = 1.0;
constexpr double kMergeSpan = 14.0;
constexpr double kMinZoom = 1.0;

Point centre(const Activity& a) {
    return {(a.x0 + a.x1) / 2, (a.y0 + a.y1) / 2};
}

bool useful(const Activity& a) {
    return a.a > 0.0002 && a.a < 0.3 && a.x1 - a.x0 < 0.55 && a.y1 - a.y0 < 0.55;
}

// The pointers refer into the argument, which must outlive the result and stay unchanged.
std::vector<const Activity*> usefulActivity(const std::vector<Activity>& activity) {
    std::vector<const Activity*> out;
    for (const auto& a : activity)
        if (useful(a)) out.push_back(&a);
    return out;
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct Event {
    double t = 0;
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool click = false;
};

// Running sums give the mean without another pass over the events. The mean of an empty cluster
// would be 0 / 0, so an event is added as soon as a cluster is made.
struct Cluster {
    std::vector<Event> events;
    double sumX = 0;
    double sumY = 0;

    Point mean() const {
        auto n = static_cast<double>(events.size());
        return {sumX / n, sumY / n};
    }
    void add(const Event& e) {
        events.push_back(e);
        sumX += e.x;
        sumY += e.y;
    }
};

// The scale falls as the extent grows: 0.2 gives 2.4, 0.25 gives 0.55 / 0.25 = 2.2, and 0.5 gives
// 1.1, which is raised to 1.5.
double autoScale(double extent) {
    double s = kMaxScale;
    if (extent > kSmallExtent) {
        double q = 0.55 / extent;
        s = q < kMinScale ? kMinScale : std::min(q, kMaxScale);
    }
    return std::round(s * 10) / 10; // steps of 0.1, halves away from zero
}

// Needs a cluster with at least one event, in time order, because the first and last events set
// the range. A lone click at 10 s gives 9.5 to 11.2 s at scale 2.4, or less if the recording ends
// sooner.
Zoom zoomFor(const Cluster& c, double duration) {
    double minX = c.events.front().x, maxX = minX, minY = c.events.front().y, maxY = minY;
    double sumW = 0, sumH = 0;
    for (const auto& e : c.events) {
        minX = std::min(minX, e.x);
        maxX = std::max(maxX, e.x);
        minY = std::min(minY, e.y);
        maxY = std::max(maxY, e.y);
        sumW += e.w;
        sumH += e.h;
    }
    auto n = static_cast<double>(c.events.size());
    // The spread of the centres plus the average event size, taken on the larger axis.
    double extent = std::max((maxX - minX) + sumW / n, (maxY - minY) + sumH / n);
    Zoom z; // a new id, no pace, pin, spotlight or tilt
    z.start = std::max(c.events.front().t - kLeadIn, 0.0);
    z.end = std::min(std::max(c.events.back().t + kHoldAfter, z.start + kMinLength), duration);
    z.scale = autoScale(extent);
    return z;
}

} // namespace

// Interpolates between the samples around t and holds the end samples outside their range. The
// samples must be sorted by time for the search to work.
std::optional<Point> AutoZoom::cursor(const std::vector<CursorSample>& samples, double t) {
    if (samples.empty()) return std::nullopt;
    const auto& first = samples.front();
    const auto& last = samples.back();
    if (!(t > first.t)) return Point{first.x, first.y}; // NaN reads the first sample
    if (t >= last.t) return Point{last.x, last.y};
    std::size_t lo = 0, hi = samples.size() - 1;
    // Keeps samples[lo].t <= t < samples[hi].t; the returns above make this true at the start and
    // guarantee two samples.
    while (hi - lo > 1) {
        std::size_t mid = (lo + hi) / 2;
        if (samples[mid].t <= t)
            lo = mid;
        else
            hi = mid;
    }
    const auto& a = samples[lo];
    const auto& b = samples[hi];
    double f = (t - a.t) / std::max(b.t - a.t, 0.000001);
    return Point{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
}

FocusTrack AutoZoom::track(const Recording& r) {
    FocusTrack track;
    track.id = Uuid::random();
    const std::size_t n = SampleGrid::count(r.duration, FocusTrack::kRate);
    track.xs.reserve(n);
    track.ys.reserve(n);

    const auto activity = usefulActivity(r.activity);
    const bool hasCursor = !r.cursor.empty();
    Point start{0.5, 0.5};
    if (hasCursor)
        start = *cursor(r.cursor, 0);
    else if (!activity.empty())
        start = centre(*activity.front());

    Point pos = start, vel{0, 0}, previousLook = start;
    double lastMove = 0;
    std::size_t next = 0; // forward-only pointer into the useful activity
    for (std::size_t i = 0; i < n; ++i) {
        const double s = static_cast<double>(i) / FocusTrack::kRate;
        Point look = hasCursor ? *cursor(r.cursor, s + kLead) : previousLook;
        // Movement is measured per step, so a drift slower than this threshold counts as rest.
        if (distance(look, previousLook) > kMoved) lastMove = s;
        // Skipping only forward works because s rises and relies on the activity being in time
        // order.
        while (next < activity.size() && activity[next]->t < s - kActivityWindow)
            ++next;

        Point target = look;
        if (next < activity.size()) {
            const Activity& a = *activity[next];
            // Activity wins over the cursor only within half a second of s and after more than a
            // second without movement. Without a cursor, the next activity is the target however
            // far ahead it is.
            bool resting = a.t <= s + kActivityWindow && s - lastMove > kRestBeforeActivity;
            if (resting || !hasCursor) target = centre(a);
        }
        // Velocity is updated before position, and the position step uses the new velocity; this
        // order keeps the stepped spring stable.
        vel.x += ((target.x - pos.x) * kSpringK - vel.x * kSpringDamp) / FocusTrack::kRate;
        vel.y += ((target.y - pos.y) * kSpringK - vel.y * kSpringDamp) / FocusTrack::kRate;
        pos.x += vel.x / FocusTrack::kRate;
        pos.y += vel.y / FocusTrack::kRate;
        track.xs.push_back(pos.x);
        track.ys.push_back(pos.y);
        previousLook = look;
    }
    return track;
}

std::vector<Zoom> AutoZoom::zooms(const Recording& r, const Insets& m) {
    std::vector<Event> events;
    for (const auto& c : r.clicks)
        events.push_back({c.t, c.x, c.y, kClickSize, kClickSize, true});
    for (const Activity* a : usefulActivity(r.activity)) {
        Point c = centre(*a);
        events.push_back({a->t, c.x, c.y, a->x1 - a->x0, a->y1 - a->y0, false});
    }
    // Events on or outside the insets are dropped, as are those in the first 0.6 s. Negating a
    // keep test also drops events with NaN values.
    std::erase_if(events, [&](const Event& e) {
        bool keep = e.t > kEarliest && m.l < e.x && e.x < 1 - m.r && m.t < e.y && e.y < 1 - m.b;
        return !keep;
    });
    // The stable sort keeps clicks ahead of activity with the same time, since clicks were added
    // first.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.t < b.t; });

    std::vector<Cluster> clusters;
    for (const auto& e : events) {
        if (!clusters.empty()) {
            Cluster& c = clusters.back();
            // The gap is measured from the cluster's latest event, so steady work in one place can
            // extend a cluster without limit; the distance is measured from its moving mean.
            if (e.t - c.events.back().t <= kClusterGap &&
                distance({e.x, e.y}, c.mean()) <= kClusterReach) {
                c.add(e);
                continue;
            }
        }
        clusters.emplace_back().add(e);
    }

    std::vector<Zoom> out;
    for (const auto& c : clusters) {
        // A single activity without a click is too little for a zoom.
        if (c.events.size() == 1 && !c.events.front().click) continue;
        Zoom z = zoomFor(c, r.duration);
        if (!out.empty()) {
            Zoom& last = out.back();
            // Ranges 9.5 to 11.2 and 12.0 to 13.7 are 0.8 s apart, so they become 9.5 to 13.7 with
            // the smaller scale, which shows both places more widely.
            if (z.start - last.end < kMergeGap && z.end - last.start < kMergeSpan) {
                last.end = std::max(last.end, z.end);
                last.scale = std::min(last.scale, z.scale);
                continue;
            }
            // Reached by an overlapping zoom when merging would make the span too long; moving its
            // start keeps the ranges apart.
            if (z.start < last.end) z.start = last.end;
        }
        out.push_back(z);
    }
    // Runs last because the shift above can leave a zoom too short, or even with its end before
    // its start.
    std::erase_if(out, [](const Zoom& z) { return z.end - z.start < kMinZoom; });
    return out;
}

Insets AutoZoom::popupBars(const std::vector<Activity>& activity) {
    constexpr double kEdge = 0.97, kNear = 0.03, kCentred = 0.08;
    std::vector<double> bottom, left, right;
    for (const auto& a : activity) {
        if (!(a.a < 0.3)) continue;
        double w = a.x1 - a.x0, h = a.y1 - a.y0;
        Point c = centre(a);
        // A bottom bar touches the edge, is wide and low, and sits near the middle; the side tests
        // below swap the axes.
        if (a.y1 > kEdge && h < 0.16 && w > 0.2 && std::abs(c.x - 0.5) < kCentred)
            bottom.push_back(1 - a.y0);
        if (a.x0 < kNear && w < 0.12 && h > 0.2 && std::abs(c.y - 0.5) < kCentred)
            left.push_back(a.x1);
        if (a.x1 > kEdge && w < 0.12 && h > 0.2 && std::abs(c.y - 0.5) < kCentred)
            right.push_back(1 - a.x0);
    }
    // One sighting is not enough for a crop. Two bars reaching 0.09 and 0.10 inward give 0.105,
    // and the result is capped at 0.16.
    auto inset = [](const std::vector<double>& notes) {
        if (notes.size() < 2) return 0.0;
        return std::min(*std::max_element(notes.begin(), notes.end()) + 0.005, 0.16);
    };
    Insets out;
    out.l = inset(left);
    out.r = inset(right);
    out.t = 0;
    out.b = inset(bottom);
    return out;
}

} // namespace velmo
