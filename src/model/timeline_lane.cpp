/*
 * Carries out whole-lane operations on an Edit. Each function hands withLane a generic lambda,
 * which is compiled for the item type of each lane and runs on the one list chosen at run time.
 * The items need an id, and an itemRange overload must fit them.
 */
#include "model/timeline_lane.h"

#include <algorithm>

namespace velmo {

std::vector<std::pair<double, double>> laneRanges(const Edit& edit, TimelineLane lane) {
    return withLane(edit, lane, [](const auto& items) {
        std::vector<std::pair<double, double>> ranges;
        ranges.reserve(items.size());
        for (const auto& item : items)
            ranges.push_back(itemRange(item));
        return ranges;
    });
}

std::optional<std::size_t> laneIndex(const Edit& edit, TimelineLane lane, const Uuid& id) {
    // The return type is spelled out because i and nullopt would deduce different types, and
    // withLane needs one type across its cases.
    return withLane(edit, lane, [&](const auto& items) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == id) return i;
        return std::nullopt;
    });
}

bool removeFromLane(Edit& edit, TimelineLane lane, const Uuid& id) {
    return withLane(edit, lane, [&](auto& items) {
        auto before = items.size();
        std::erase_if(items, [&](const auto& item) { return item.id == id; });
        return items.size() != before;
    });
}

void sortLane(Edit& edit, TimelineLane lane) {
    withLane(edit, lane, [](auto& items) {
        // Comparing through itemRange lets freezes, which have at instead of start, share this
        // code.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return itemRange(a).first < itemRange(b).first;
        });
    });
}

} // namespace velmo
