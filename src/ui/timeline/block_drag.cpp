/*
 * Turns a drag's offset in seconds into a new place for a timeline item and writes that place into
 * an Edit. dragBounds finds the free gap around the item's starting range, dragRange snaps the
 * moved edge through snapTime and clamps it to that gap, and setItemRange or setFreezeTime stores
 * the result by id. The ranges are worked out from where the drag began, so snapping and clamping
 * don't build up from one move to the next.
 */
#include "ui/timeline/block_drag.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui::timeline {
namespace {

// In seconds. Neighbours that touch the item still count when rounding makes them overlap
// slightly: with s0 at 2, an item ending at 2.0000005 is still the one before.
constexpr double kTouch = 0.000001;

} // namespace

DragBounds dragBounds(const Edit& edit, SegmentLane::Kind kind, const Uuid& id, double s0,
                      double e0, double duration) {
    DragBounds bounds{0, duration};
    bool lower = false, upper = false;
    withLane(edit, SegmentLane::lane(kind), [&](const auto& items) {
        for (const auto& item : items) {
            // By identity: a twin with the same range still bounds the drag.
            if (item.id == id) continue;
            const auto [start, end] = itemRange(item);
            // The flag lets the first neighbour found replace the default bound. For the range 4…6
            // among 0…2, 3…4 and 8…9, the bounds become 4…8.
            if (end <= s0 + kTouch && (!lower || end > bounds.lo)) {
                bounds.lo = end;
                lower = true;
            }
            if (start >= e0 - kTouch && (!upper || start < bounds.hi)) {
                bounds.hi = start;
                upper = true;
            }
        }
    });
    return bounds;
}

double snapTime(double x, const std::vector<double>& candidates, double pps) {
    if (candidates.empty()) return x;
    const double* nearest = &candidates.front();
    for (const double& c : candidates)
        if (std::abs(c - x) < std::abs(*nearest - x)) nearest = &c;
    return std::abs(*nearest - x) <= kSnapPoints / pps ? *nearest : x;
}

std::pair<double, double> dragRange(DragMode mode, double s0, double e0, double dt,
                                    const DragBounds& bounds, const std::vector<double>& snaps,
                                    double pps) {
    const auto snap = [&](double x) { return snapTime(x, snaps, pps); };
    // An item already shorter than the minimum keeps its own length as the minimum, so that a
    // trim never pushes its start below 0 or before the previous item.
    const double minLength = std::min(kMinLength, e0 - s0);
    switch (mode) {
    case DragMode::leftHandle:
        // The length limit is applied last, so it wins over the lower bound: 4…6 moved by 1.8
        // without snapping starts at 5.5, not 5.8.
        return {std::min(std::max(bounds.lo, snap(s0 + dt)), e0 - minLength), e0};
    case DragMode::rightHandle:
        return {s0, std::min(std::max(s0 + minLength, snap(e0 + dt)), bounds.hi)};
    case DragMode::body:
        break;
    }
    const double length = e0 - s0;
    const double c = s0 + dt;
    double a = snap(c);
    // Moving 4…6 by 1.05 with a candidate at 7 and 100 points per second leaves the start at 5.05,
    // but the end at 7.05 snaps to 7, which puts the start at 5.
    if (a == c) a = snap(e0 + dt) - length; // the start did not snap: the end may
    const double s = std::min(std::max(bounds.lo, a), bounds.hi - length);
    return {s, s + length};
}

bool setItemRange(Edit& edit, SegmentLane::Kind kind, const Uuid& id, double start, double end) {
    return withLane(edit, SegmentLane::lane(kind), [&](auto& items) {
        for (auto& item : items) {
            // Item types without a start compile to an empty loop body, so their lanes give false.
            if constexpr (requires { item.start; }) {
                if (item.id != id) continue;
                item.start = start;
                item.end = end;
                return true;
            }
        }
        return false;
    });
}

double freezeDragTime(double origin, double dt, double duration) {
    // Also for takes shorter than 0.05 s: the upper bound never falls below 0.
    return std::clamp(origin + dt, 0.0, std::max(0.0, duration - kFreezeEndGap));
}

bool setFreezeTime(Edit& edit, const Uuid& id, double at) {
    bool found = false;
    for (auto& freeze : edit.freezes)
        if (freeze.id == id) {
            freeze.at = at;
            found = true;
        }
    return found;
}

std::optional<double> blockClickSeek(SegmentLane::Kind kind, double start, double end,
                                     double playhead) {
    if (kind == SegmentLane::Kind::cut) return std::nullopt;
    if (playhead >= start && playhead <= end) return std::nullopt;
    // A 1 s block seeks 0.5 s past its start, a 10 s block 0.9 s.
    return start + std::min((end - start) * 0.5, 0.9);
}

} // namespace velmo::ui::timeline
