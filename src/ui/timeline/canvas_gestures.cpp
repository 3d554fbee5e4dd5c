// The mouse on the lanes: scrubbing on the ruler, activity and waveform; selecting, seeking and
// adding on item lanes; moving and trimming blocks and moving freezes, each drag one undo step.

#include "ui/timeline/timeline_canvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <cmath>

namespace velmo::ui::timeline {

// Both coordinates are in the content's space: x includes the horizontal scroll, and y has the
// vertical scroll undone.
std::optional<std::size_t> TimelineCanvas::freezeAt(const Row& row, double x, double y) const {
    const auto& freezes = model_->edit().freezes;
    if (y < row.y + kMarkerTop || y >= row.y + kMarkerTop + kMarkerHeight) return std::nullopt;
    // The last marker lies on top.
    for (std::size_t i = freezes.size(); i-- > 0;) {
        const double left = freezes[i].at * pps_ - kMarkerLead;
        if (x >= left && x < left + art_.freezeWidth(freezes[i].duration)) return i;
    }
    return std::nullopt;
}

TimelineCanvas::Hit TimelineCanvas::hitAt(QPointF point) const {
    Hit hit;
    // In the lanes' own coordinates: the item lanes may be scrolled down.
    const Row* row = rows_.shownAt(point.y(), scrolledDown_);
    if (!row) return hit;
    // Swaps the row's shown top for its unscrolled one: a row at 200 shown at 150 turns a point at
    // 160 into 210, which compares directly with row.y.
    const double down = point.y() - rows_.top(*row, scrolledDown_) + row->y;
    if (row->what != Row::What::items) {
        hit.what = Hit::What::scrub;
        return hit;
    }
    const double x = point.x() + scrolled_;
    hit.kind = row->kind;
    // Markers are tested before blocks because they are painted over them; otherwise a block
    // beneath would take the press.
    if (row->kind == SegmentLane::Kind::speed) {
        if (auto i = freezeAt(*row, x, down)) {
            hit.what = Hit::What::freeze;
            hit.id = model_->edit().freezes[*i].id;
            return hit;
        }
    }
    hit.what = Hit::What::empty;
    const double y = down - row->y;
    if (y < kBlockTop || y >= kBlockTop + kBlockHeight) return hit;
    const LaneIndex& lane = lanes_.at(row->kind);
    // The lane works in seconds, so the minimum width is converted: 8 points at 100 points per
    // second are 0.08 s.
    const auto i = lane.under(x / pps_, kBlockMinWidth / pps_);
    if (!i) return hit;
    const auto& seg = lane.segs()[*i];
    const double left = seg.start * pps_;
    // The same minimum as in paintLane, so the handles match the drawn block. Below 18 points the
    // two handle zones overlap and the left one wins; a block 8 points wide is all left handle.
    const double width = std::max((seg.end - seg.start) * pps_, kBlockMinWidth);
    hit.what = Hit::What::block;
    hit.id = seg.id;
    // Within its 9 points a handle's drag wins over the block's own.
    if (x - left < kHandleWidth)
        hit.mode = DragMode::leftHandle;
    else if (left + width - x < kHandleWidth)
        hit.mode = DragMode::rightHandle;
    else
        hit.mode = DragMode::body;
    return hit;
}

// Outside the scrubbing rows a press only records the gesture. Selecting and seeking wait for the
// release or for the drag to start, since until then it isn't known which of the two this is.
void TimelineCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    const QPointF at = event->position();
    Gesture g;
    g.hit = hitAt(at);
    g.press = at;
    if (g.hit.what == Hit::What::nothing) return;
    if (g.hit.what == Hit::What::empty && pendingClick_.isActive()) {
        // The second press of a double click: the double click decides.
        g.secondClick = true;
    }
    // Replaces the gesture as a whole, so no drag state from an earlier press carries over.
    gesture_ = g;
    if (g.hit.what == Hit::What::scrub) model_->seek((at.x() + scrolled_) / pps_);
}

// Qt sends this in place of the second press, and a release still follows. The gesture is
// therefore set up here too, with secondClick, so that this release doesn't start the click timer
// again.
void TimelineCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    const Hit hit = hitAt(at);
    // On blocks, markers and scrubbing rows the second press is an ordinary one, so quick repeated
    // clicks and drags keep working there.
    if (hit.what != Hit::What::empty) return mousePressEvent(event);
    // Stops the first click's timer, so that it doesn't run out after the item has been added.
    pendingClick_.stop();
    Gesture g;
    g.hit = hit;
    g.press = at;
    g.secondClick = true;
    gesture_ = g;
    model_->add(SegmentLane::lane(hit.kind), (at.x() + scrolled_) / pps_);
}

void TimelineCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (!gesture_) {
        // Hovering: the resize cursor over a trim handle.
        const Hit hit = hitAt(at);
        const bool handle = hit.what == Hit::What::block && hit.mode != DragMode::body;
        if (handle)
            viewport()->setCursor(Qt::SizeHorCursor);
        else
            viewport()->unsetCursor();
        return;
    }
    switch (gesture_->hit.what) {
    case Hit::What::scrub:
        model_->seek((at.x() + scrolled_) / pps_);
        break;
    case Hit::What::block:
    case Hit::What::freeze:
        drag(at, event->modifiers());
        break;
    default:
        break;
    }
}

void TimelineCanvas::drag(QPointF point, Qt::KeyboardModifiers modifiers) {
    Gesture& g = *gesture_;
    if (g.abandoned) return;
    if (!g.dragging) {
        const QPointF moved = point - g.press;
        // The threshold applies only until the drag starts. After that dt counts from the press
        // itself, so the first 2 points are included in the movement.
        if (std::hypot(moved.x(), moved.y()) < kDragStart) return;
        // The first change: remember where the item was and select it.
        const Edit& edit = model_->edit();
        if (g.hit.what == Hit::What::freeze) {
            auto i = std::find_if(edit.freezes.begin(), edit.freezes.end(),
                                  [&](const Freeze& f) { return f.id == g.hit.id; });
            // With dragging still false, a later move tries again, and a release without one
            // counts as a click.
            if (i == edit.freezes.end()) return;
            g.s0 = i->at;
            model_->setSelection(EditorSelection{TimelineLane::freeze, g.hit.id});
        } else {
            const auto range = blockRect(g.hit.kind, g.hit.id);
            if (range.isEmpty()) return;
            const LaneIndex& lane = lanes_.at(g.hit.kind);
            for (const auto& seg : lane.segs())
                if (seg.id == g.hit.id) {
                    // The starting range is kept for the whole drag. Each move computes from it,
                    // so bringing the pointer back brings the item back, even after it was held by
                    // a neighbour or a snap.
                    g.s0 = seg.start;
                    g.e0 = seg.end;
                    break;
                }
            model_->setSelection(SegmentLane::selection(g.hit.kind, g.hit.id));
        }
        g.dragging = true;
    }
    const double dt = (point.x() - g.press.x()) / pps_;
    // Works on a copy of the current edit. If the item has gone in the meantime, the setter
    // returns false and the copy is dropped without touching the model.
    Edit edit = model_->edit();
    if (g.hit.what == Hit::What::freeze) {
        if (!setFreezeTime(edit, g.hit.id, freezeDragTime(g.s0, dt, duration()))) return;
    } else {
        // Uses the starting range rather than the current one, so the same neighbours bound the
        // drag wherever the block is now.
        const DragBounds bounds = dragBounds(edit, g.hit.kind, g.hit.id, g.s0, g.e0, duration());
        // Ctrl, read from this very event, turns snapping off.
        const std::vector<double> snaps = (modifiers & Qt::ControlModifier)
                                              ? std::vector<double>{}
                                              : model_->snapPoints(g.hit.id);
        const auto [s, e] = dragRange(g.hit.mode, g.s0, g.e0, dt, bounds, snaps, pps_);
        if (!setItemRange(edit, g.hit.kind, g.hit.id, s, e)) return;
        return writeEdit(std::move(edit), Moved{g.hit.kind, g.hit.id, s, e});
    }
    writeEdit(std::move(edit));
}

// writing_ and moved_ hold only while setEdit and apply run, so code reached from those calls can
// tell this write from others and read the new range. They must be set before setEdit and cleared
// after apply. A freeze's drag passes no range, which leaves moved_ empty.
void TimelineCanvas::writeEdit(Edit edit, std::optional<Moved> moved) {
    writing_ = true;
    moved_ = moved;
    model_->setEdit(std::move(edit));
    model_->apply();
    moved_.reset();
    writing_ = false;
}

void TimelineCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !gesture_) return;
    const Gesture g = *gesture_;
    // Cleared before commit or click, so whatever those calls set off finds no gesture in
    // progress.
    gesture_.reset();
    if (g.dragging) {
        // One undo step for the whole drag, none when it ended where it began.
        if (!g.abandoned) model_->commit();
        return;
    }
    // A double click runs only its own action.
    if (g.hit.what == Hit::What::empty && g.secondClick) return;
    // Uses the hit from the press, so a pointer that slipped less than the drag threshold still
    // acts on what was pressed. Only the time of a click on an empty spot comes from the release
    // position.
    click(g.hit, event->position());
}

void TimelineCanvas::click(const Hit& hit, QPointF point) {
    switch (hit.what) {
    case Hit::What::block: {
        model_->setSelection(SegmentLane::selection(hit.kind, hit.id));
        const LaneIndex& lane = lanes_.at(hit.kind);
        for (const auto& seg : lane.segs())
            if (seg.id == hit.id) {
                // Without a value the playhead stays where it is and the click only selects.
                if (auto to = blockClickSeek(hit.kind, seg.start, seg.end, model_->time()))
                    model_->seek(*to);
                break;
            }
        break;
    }
    case Hit::What::freeze: {
        for (const Freeze& f : model_->edit().freezes)
            if (f.id == hit.id) {
                model_->setSelection(EditorSelection{TimelineLane::freeze, f.id});
                model_->seek(f.at);
                break;
            }
        break;
    }
    case Hit::What::empty:
        // The click is held back for the double-click interval, so that a second press can still
        // turn it into an add. The time is stored now because the view may scroll before the timer
        // ends.
        pendingTime_ = (point.x() + scrolled_) / pps_;
        pendingClick_.start(QApplication::doubleClickInterval());
        break;
    default:
        break;
    }
}

} // namespace velmo::ui::timeline
