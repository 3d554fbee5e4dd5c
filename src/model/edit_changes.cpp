/*
 * Applies small changes to an Edit in place, and does the number limiting they need. Rectangles
 * from a drag pass through maskRectBetween into clampedRect, so both end with the same size and
 * position rules. The setters write straight into the caller's Edit and keep no state of their
 * own, and those that depend on an index or an optional value do nothing when it is missing.
 * snapPoints only reads the edit.
 */
#include "model/edit_changes.h"

#include "model/timeline_lane.h"

#include <algorithm>
#include <cmath>

namespace velmo {
namespace {

constexpr double kLeastSide = 0.02;

double atLeast(double v, double lo) {
    return v >= lo ? v : lo;
} // NaN gives lo

} // namespace

double unitLimited(double v) {
    // Written as !(v > 0) so that NaN, which fails every comparison, ends at 0 too; v <= 0 would
    // let it through.
    if (!(v > 0)) return 0;
    return v > 1 ? 1 : v;
}

Rect clampedRect(Rect r) {
    // The origin moves to the opposite edge first, so the same area stays covered: x 0.5 with
    // width -0.2 becomes x 0.3 with width 0.2.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    // The size is settled before the origin because 1 - width is the furthest the origin may go.
    // With x 0.9 and width 0.3, x becomes 0.7 and the width stays.
    double width = std::min(atLeast(r.size.width, kLeastSide), 1.0);
    double height = std::min(atLeast(r.size.height, kLeastSide), 1.0);
    double x = std::min(atLeast(r.origin.x, 0), 1 - width);
    double y = std::min(atLeast(r.origin.y, 0), 1 - height);
    return {{x, y}, {width, height}};
}

Rect maskRectBetween(Point a, Point b) {
    a = {unitLimited(a.x), unitLimited(a.y)};
    b = {unitLimited(b.x), unitLimited(b.y)};
    // Two equal points still give a 0.02 square; at (1, 1) its origin moves back to (0.98, 0.98).
    return clampedRect(
        {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::abs(b.x - a.x), std::abs(b.y - a.y)}});
}

void pinZoom(Edit& edit, std::size_t index, Point point) {
    if (index >= edit.zooms.size()) return;
    // Clamped, not limited: a NaN coordinate would poison every later save.
    auto clamp = [](double v) { return std::isnan(v) ? 0.0 : std::min(std::max(v, 0.0), 1.0); };
    edit.zooms[index].pinned = Point{clamp(point.x), clamp(point.y)};
}

Card newCard(const std::string& title) {
    Card card;
    card.title = title;
    card.subtitle.clear();
    card.duration = 3.0;
    return card;
}

void setCameraCorner(Edit& edit, CamCorner corner) {
    edit.style.cam.corner = corner;
    edit.style.cam.spot.reset();
}

void setLogoCorner(Edit& edit, CamCorner corner) {
    if (edit.style.logo) edit.style.logo->corner = corner;
}

void setAnnotationMotion(Edit& edit, std::size_t index, TextMotion motion) {
    if (index < edit.annotations.size()) edit.annotations[index].motion = motion;
}

void setBorderColor(Edit& edit, RGB color, double alpha) {
    edit.style.borderColor = color;
    edit.style.borderOpacity = alpha;
}

void reuseBackgroundImage(Edit& edit) {
    if (edit.style.imagePath) edit.style.background = "image";
}

void hideDesktopBars(Edit& edit, const std::optional<Insets>& bars) {
    if (bars) edit.style.crop = *bars;
}

std::vector<double> snapPoints(const Edit& edit, double duration, double playhead,
                               const Uuid& except) {
    std::vector<double> points{0, duration, playhead};
    for (auto lane : kTimelineLanes) {
        if (lane == TimelineLane::freeze) continue;
        withLane(edit, lane, [&](const auto& items) {
            for (const auto& item : items) {
                // The dragged item's own edges would otherwise hold it where it already is.
                if (item.id == except) continue;
                auto [start, end] = itemRange(item);
                points.push_back(start);
                points.push_back(end);
            }
        });
    }
    return points;
}

} // namespace velmo
