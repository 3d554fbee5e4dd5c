#pragma once

// The maths of dragging timeline blocks and freeze markers: the neighbours that bound a drag,
// snapping to nearby times, the new range for a move or a trim, the freeze's clamped time, and
// where a click on a block moves the playhead. Pure functions; the canvas writes the results
// into the editor model.
//
// Threads: any (no shared state).

#include "model/edit.h"
#include "model/uuid.h"
#include "ui/timeline/segment_lane.h"

#include <optional>
#include <utility>
#include <vector>

namespace velmo::ui::timeline {

inline constexpr double kSnapPoints = 7;  // snapping reach on screen
inline constexpr double kMinLength = 0.5; // shortest trimmed item
inline constexpr double kDragStart = 2;   // movement before a press becomes a drag
inline constexpr double kFreezeEndGap = 0.05;

// Where a drag of a block may go: after the previous item of its kind, before the next.
struct DragBounds {
    double lo = 0;
    double hi = 0;
    bool operator==(const DragBounds&) const = default;
};
// The neighbours of s0…e0 among the kind's other items (every item but those with `id`).
DragBounds dragBounds(const Edit& edit, SegmentLane::Kind kind, const Uuid& id, double s0,
                      double e0, double duration);

// The nearest candidate (the earlier in the list on a tie) when it lies within 7 points at
// `pps`; else x itself. No candidates: x.
double snapTime(double x, const std::vector<double>& candidates, double pps);

enum class DragMode { leftHandle = -1, body = 0, rightHandle = 1 };

// The new range of a block that started at s0…e0 after a horizontal move of dt seconds.
std::pair<double, double> dragRange(DragMode mode, double s0, double e0, double dt,
                                    const DragBounds& bounds, const std::vector<double>& snaps,
                                    double pps);

// Writes start and end into the first item of the kind with this id; false when none has it.
bool setItemRange(Edit& edit, SegmentLane::Kind kind, const Uuid& id, double start, double end);

// A dragged freeze's time: its starting time moved by dt, kept in 0…max(0, duration − 0.05).
double freezeDragTime(double origin, double dt, double duration);
// Moves every freeze with this id; false when none has it.
bool setFreezeTime(Edit& edit, const Uuid& id, double at);

// Where a click on a block seeks: into the block (its middle, at most 0.9 s after its start) when
// the playhead lies outside it; nothing for a cut block or a playhead inside.
std::optional<double> blockClickSeek(SegmentLane::Kind kind, double start, double end,
                                     double playhead);

} // namespace velmo::ui::timeline
