#pragma once

// Finds the blocks of one lane that meet a time range, or lie under a time, by binary search
// over the blocks sorted by start, so painting and hit tests cost the visible blocks only,
// however long the take. Blocks are drawn at least `minWidth` seconds wide.
//
// Threads: any; one index belongs to one user.

#include "ui/timeline/segment_lane.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace velmo::ui::timeline {

class LaneIndex {
public:
    LaneIndex() = default;
    explicit LaneIndex(std::vector<SegmentLane::Seg> segs);

    const std::vector<SegmentLane::Seg>& segs() const { return segs_; }
    // Indices into segs() of the blocks that meet t0…t1, in list order (the painting order:
    // later blocks lie over earlier ones).
    std::vector<std::size_t> meeting(double t0, double t1, double minWidth) const;
    // The topmost block under t: the last in list order.
    std::optional<std::size_t> under(double t, double minWidth) const;
    // Gives the first block with this id a new range (a drag's move); false when none has it.
    bool move(const Uuid& id, double start, double end);

private:
    void sortByStart();

    std::vector<SegmentLane::Seg> segs_;
    std::vector<std::size_t> byStart_; // indices sorted by start
    std::vector<double> reachBefore_;  // largest end among byStart_[0…i]
};

} // namespace velmo::ui::timeline
