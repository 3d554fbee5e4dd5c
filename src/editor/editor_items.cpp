// Timeline items as a whole: lane ranges, adding an item or a freeze, deleting the selection,
// and the selected item's index.

#include "editor/editor_model.h"
#include "model/item_placement.h"

namespace velmo {

std::vector<std::pair<double, double>> EditorModel::ranges(TimelineLane lane) const {
    return laneRanges(edit_, lane);
}

void EditorModel::add(TimelineLane lane, double at) {
    // A freeze has no length to place: it goes at the playhead, whatever the time asked.
    if (lane == TimelineLane::freeze) return addFreeze();
    // A still is looked up at time 0 whatever `at` is. Planning and insertion share this one
    // context, so both work from the same values.
    const PlacementContext context{recording_->duration, recording_->isStill(),
                                   track_->at(recording_->isStill() ? 0 : at), nextAnnotationKind_};
    const ItemPlan plan = planItem(edit_, lane, at, context);
    // Both outcomes leave before the commit, so the edit and the selection stay as they were; only
    // a refusal is signalled.
    if (plan.outcome == ItemPlan::Outcome::refused) return refuse();
    if (plan.outcome == ItemPlan::Outcome::nothing) return;
    // Chosen outside the commit because the selection below needs the same id, and it can name the
    // item only once the item has been inserted.
    const Uuid id = Uuid::random();
    commit([&](Edit& edit) { insertNewItem(edit, lane, id, plan.start, plan.end, context); });
    setSelection(Selection{lane, id});
}

void EditorModel::addFreeze() {
    // Read once, so the time that was checked is also the time the freeze is inserted at, even if
    // the clock moves on.
    const double playhead = clock_.time();
    if (!canPlaceFreeze(edit_, playhead, recording_->duration)) return refuse();
    const Uuid id = Uuid::random();
    commit([&](Edit& edit) { insertFreeze(edit, id, playhead); });
    setSelection(Selection{TimelineLane::freeze, id});
}

void EditorModel::deleteSelection() {
    if (!selection_) return;
    // A copy, so the removal doesn't depend on what happens to `selection_` while the commit runs.
    const Selection gone = *selection_;
    commit([&](Edit& edit) { removeFromLane(edit, gone.lane, gone.id); });
    setSelection(std::nullopt);
}

// The selection keeps an id, and its position is looked up anew on each call. Don't hold an index
// across an edit: adding, removing or sorting items can shift it.
std::optional<std::size_t> EditorModel::selectedIndex(TimelineLane lane) const {
    if (!selection_ || selection_->lane != lane) return std::nullopt;
    return laneIndex(edit_, lane, selection_->id);
}

// A selection names a single lane, so at most one of these per-lane lookups has a value at a time.
std::optional<std::size_t> EditorModel::selectedZoomIndex() const {
    return selectedIndex(TimelineLane::zoom);
}
std::optional<std::size_t> EditorModel::selectedMaskIndex() const {
    return selectedIndex(TimelineLane::mask);
}
std::optional<std::size_t> EditorModel::selectedAnnotationIndex() const {
    return selectedIndex(TimelineLane::annotation);
}
std::optional<std::size_t> EditorModel::selectedSpeedIndex() const {
    return selectedIndex(TimelineLane::speed);
}
std::optional<std::size_t> EditorModel::selectedFreezeIndex() const {
    return selectedIndex(TimelineLane::freeze);
}
std::optional<std::size_t> EditorModel::selectedSceneIndex() const {
    return selectedIndex(TimelineLane::scene);
}
std::optional<std::size_t> EditorModel::selectedSoundIndex() const {
    return selectedIndex(TimelineLane::sound);
}
std::optional<std::size_t> EditorModel::selectedScreenIndex() const {
    return selectedIndex(TimelineLane::screen);
}
std::optional<std::size_t> EditorModel::selectedSectionIndex() const {
    return selectedIndex(TimelineLane::section);
}

} // namespace velmo
