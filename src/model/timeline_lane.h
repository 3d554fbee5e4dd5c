#pragma once

// The lanes of the editor's timeline, one per list of timed items in an Edit, and the
// operations that treat a lane as a whole. Pure functions on values; any thread.

#include "model/edit.h"
#include "model/uuid.h"

#include <optional>
#include <utility>
#include <vector>

namespace velmo {

enum class TimelineLane {
    zoom,
    cut,
    mask,
    caption,
    annotation,
    speed,
    freeze,
    scene,
    sound,
    screen,
    section
};

// Every lane in the order the editor lists them.
inline constexpr TimelineLane kTimelineLanes[] = {
    TimelineLane::zoom,       TimelineLane::cut,    TimelineLane::mask,   TimelineLane::caption,
    TimelineLane::annotation, TimelineLane::speed,  TimelineLane::freeze, TimelineLane::scene,
    TimelineLane::sound,      TimelineLane::screen, TimelineLane::section};

// Calls f with the lane's list in the edit (a std::vector of the lane's item type).
template <class EditT, class F> decltype(auto) withLane(EditT& edit, TimelineLane lane, F&& f) {
    switch (lane) {
    case TimelineLane::zoom:
        return f(edit.zooms);
    case TimelineLane::cut:
        return f(edit.cuts);
    case TimelineLane::mask:
        return f(edit.masks);
    case TimelineLane::caption:
        return f(edit.captions);
    case TimelineLane::annotation:
        return f(edit.annotations);
    case TimelineLane::speed:
        return f(edit.speeds);
    case TimelineLane::freeze:
        return f(edit.freezes);
    case TimelineLane::scene:
        return f(edit.scenes);
    case TimelineLane::sound:
        return f(edit.sounds);
    case TimelineLane::screen:
        return f(edit.screens);
    case TimelineLane::section:
        return f(edit.sections);
    }
    return f(edit.zooms);
}

// An item's time range; a freeze is the zero-length range at its time.
template <class Item> std::pair<double, double> itemRange(const Item& item) {
    return {item.start, item.end};
}
inline std::pair<double, double> itemRange(const Freeze& freeze) {
    return {freeze.at, freeze.at};
}

// The ranges of the lane's items, in list order.
std::vector<std::pair<double, double>> laneRanges(const Edit& edit, TimelineLane lane);

// Index of the first item of the lane with this id.
std::optional<std::size_t> laneIndex(const Edit& edit, TimelineLane lane, const Uuid& id);

// Removes every item of the lane with this id, keeping the order of the rest; false when none.
bool removeFromLane(Edit& edit, TimelineLane lane, const Uuid& id);

// Stable sort by start (freezes by time): equal starts keep their order, so an item appended
// after an equal start stays after it.
void sortLane(Edit& edit, TimelineLane lane);

} // namespace velmo
