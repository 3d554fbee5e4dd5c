/*
 * Plans, builds and inserts new timeline items. planItem only reads the edit and answers with a
 * start, an end and an outcome; insertNewItem takes such a span, fills in the lane's defaults,
 * appends the item and sorts the lane again. Freezes follow their own path: canPlaceFreeze tests
 * the playhead and insertFreeze adds the item. The inserting functions do not repeat the tests, so
 * the plan or test has to come first, on the same state of the edit.
 */
#include "model/item_placement.h"

#include "model/look_fields.h"
#include "model/string_table.h"
#include "model/time_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {
namespace {

// Shortest span planItem accepts, in seconds; exactly 0.5 still passes.
constexpr double kLeastRoom = 0.5;
constexpr double kFreezeSpacing = 0.1;
constexpr double kLeastArrow = 0.06; // a new arrow's least length, in picture fractions

double defaultLength(TimelineLane lane) {
    switch (lane) {
    case TimelineLane::zoom:
        return 3;
    case TimelineLane::cut:
        return 2;
    case TimelineLane::mask:
        return 5;
    case TimelineLane::caption:
        return 2.5;
    case TimelineLane::annotation:
        return 3;
    case TimelineLane::speed:
        return 3;
    case TimelineLane::freeze:
        // A freeze has no span on the recording, so outside a still take planItem's room test
        // always refuses this lane.
        return 0;
    case TimelineLane::scene:
        return 5;
    case TimelineLane::sound:
        return 2;
    case TimelineLane::screen:
        return 4;
    case TimelineLane::section:
        return 6;
    }
    return 0;
}

// v limited to 0…hi; below 0 or not a number gives 0.
double limited(double v, double hi) {
    if (!(v > 0)) return 0;
    return v > hi ? hi : v;
}

// Only id and span are set here; other fields keep what Item's own initialisers give until the
// caller changes them.
template <class Item> Item spanning(const Uuid& id, double start, double end) {
    Item item;
    item.id = id;
    item.start = start;
    item.end = end;
    return item;
}

} // namespace

// Fills in the look and position only; insertNewItem sets id, start and end afterwards.
Annotation newAnnotation(AnnotationKind kind, Point focus) {
    // The pointer may have been outside the recorded area: a new item still goes on the picture.
    focus = {limited(focus.x, 1), limited(focus.y, 1)};
    Annotation a;
    a.kind = kind;
    a.text.clear();
    a.tint = AnnotationTint::red;
    a.size = 1.0;
    // The whole box shows, also around a focus near an edge.
    const Point centre{std::clamp(focus.x, 0.08, 0.92), std::clamp(focus.y, 0.048, 0.952)};
    // A focus at (0, 0) gives a centre of (0.08, 0.048), so the box runs from (0, 0) to (0.16,
    // 0.096).
    a.from = {centre.x - 0.08, centre.y - 0.048};
    a.to = {centre.x + 0.08, centre.y + 0.048};
    switch (kind) {
    case AnnotationKind::text:
        a.from = {limited(focus.x + 0.03, 0.8), limited(focus.y - 0.1, 0.9)};
        // A text has a position but no extent, so both points coincide.
        a.to = a.from;
        a.text = localized("Your note");
        break;
    case AnnotationKind::arrow: {
        // The tail starts below and to the right, and the head stops just short of the focus:
        // (0.5, 0.5) gives a tail at (0.62, 0.62) and a head at (0.51, 0.51).
        a.from = {limited(focus.x + 0.12, 1), limited(focus.y + 0.12, 1)};
        a.to = {limited(focus.x + 0.01, 1), limited(focus.y + 0.01, 1)};
        // In the bottom-right corner the tail would sit on the head, and the arrow draw as a dot:
        // it comes from the other side instead.
        if (std::hypot(a.from.x - a.to.x, a.from.y - a.to.y) < kLeastArrow) {
            // Each axis flips only if its tail was cut off at the edge. A focus of (0.95, 0.95)
            // puts the head at (0.96, 0.96) and the tail at (1, 1), about 0.057 apart, so the tail
            // moves to (0.84, 0.84).
            if (focus.x + 0.12 > 1) a.from.x = limited(a.to.x - 0.12, 1);
            if (focus.y + 0.12 > 1) a.from.y = limited(a.to.y - 0.12, 1);
        }
        break;
    }
    case AnnotationKind::highlight:
        a.tint = AnnotationTint::yellow;
        break;
    case AnnotationKind::box:
    case AnnotationKind::circle:
    case AnnotationKind::image:
        break;
    }
    return a;
}

ItemPlan planItem(const Edit& edit, TimelineLane lane, double t, const PlacementContext& context) {
    ItemPlan plan;
    double end = 0;
    // A still take ignores the requested time and the items already in the lane.
    if (context.still) {
        t = 0;
        end = context.duration;
    } else {
        if (!std::isfinite(t)) return plan;
        double next = context.duration;
        bool nextFound = false;
        // Looks for the nearest start after t across the whole lane, so the result does not depend
        // on the order of the ranges.
        for (auto [start, itemEnd] : laneRanges(edit, lane)) {
            // Ranges are half-open: with an item at 4…6, a request at 4 is refused and one at 6
            // may go ahead.
            if (start <= t && t < itemEnd) return plan;
            if (start > t && (!nextFound || start < next)) {
                next = start;
                nextFound = true;
            }
        }
        // In a 10 s recording with a zoom at 4…6, a request at 2 gets 2…4 instead of 2…5, and one
        // at 3.7 has only 0.3 s left and is refused below.
        end = std::min(next, t + defaultLength(lane));
    }
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(end - t >= kLeastRoom)) return plan;
    plan.start = t;
    plan.end = end;
    plan.outcome =
        lane == TimelineLane::sound ? ItemPlan::Outcome::nothing : ItemPlan::Outcome::add;
    return plan;
}

void insertNewItem(Edit& edit, TimelineLane lane, const Uuid& id, double start, double end,
                   const PlacementContext& context) {
    switch (lane) {
    case TimelineLane::zoom: {
        auto zoom = spanning<Zoom>(id, start, end);
        zoom.scale = 2.0;
        edit.zooms.push_back(zoom);
        break;
    }
    case TimelineLane::cut:
        edit.cuts.push_back(spanning<Cut>(id, start, end));
        break;
    case TimelineLane::mask: {
        auto mask = spanning<Mask>(id, start, end);
        mask.rect = {{0.35, 0.42}, {0.3, 0.14}};
        mask.kind = MaskKind::blur;
        edit.masks.push_back(mask);
        break;
    }
    case TimelineLane::caption: {
        auto caption = spanning<Caption>(id, start, end);
        caption.text = localized("New caption");
        edit.captions.push_back(caption);
        break;
    }
    case TimelineLane::annotation: {
        auto annotation = newAnnotation(context.nextAnnotationKind, context.focus);
        annotation.id = id;
        annotation.start = start;
        annotation.end = end;
        edit.annotations.push_back(annotation);
        break;
    }
    case TimelineLane::speed: {
        auto speed = spanning<Speed>(id, start, end);
        speed.rate = 2.0;
        speed.mute = false;
        edit.speeds.push_back(speed);
        break;
    }
    case TimelineLane::scene: {
        auto scene = spanning<CamScene>(id, start, end);
        scene.layout = CamStyle::Layout::fullscreen;
        edit.scenes.push_back(scene);
        break;
    }
    case TimelineLane::screen: {
        auto screen = spanning<TextScreen>(id, start, end);
        screen.title = localized("Your headline");
        screen.layout = TextScreenLayout::center;
        edit.screens.push_back(screen);
        break;
    }
    case TimelineLane::section: {
        auto section = spanning<StyleSection>(id, start, end);
        // push_back stores a copy, so the look has to be settled before it.
        copyLookFields(edit.style, section.look);
        edit.sections.push_back(section);
        break;
    }
    case TimelineLane::freeze:
        // insertFreeze sorts the lane itself, hence the return; end is not used.
        insertFreeze(edit, id, start);
        return;
    case TimelineLane::sound:
        return;
    }
    sortLane(edit, lane);
}

bool canPlaceFreeze(const Edit& edit, double playhead, double duration) {
    if (!std::isfinite(playhead)) return false;
    // The finished video holds a frame only inside what the cuts keep, and never the very last
    // moment, which has no frame after it.
    const auto ranges = kept(edit.cuts, duration);
    // With kept ranges 0…4 and 6…10, a playhead at 6 passes, while 4 and 10 are refused.
    if (std::none_of(ranges.begin(), ranges.end(),
                     [&](const TimeRange& r) { return r.lower <= playhead && playhead < r.upper; }))
        return false;
    for (const auto& freeze : edit.freezes)
        if (std::abs(freeze.at - playhead) < kFreezeSpacing) return false;
    return true;
}

// Does not check the spacing or the cuts; canPlaceFreeze does that.
void insertFreeze(Edit& edit, const Uuid& id, double at) {
    Freeze freeze;
    freeze.id = id;
    freeze.at = at;
    freeze.duration = 2.0;
    edit.freezes.push_back(freeze);
    sortLane(edit, TimelineLane::freeze);
}

} // namespace velmo
