/*
 * Keeps one lane's blocks in list order, with an order by start and a running maximum of ends
 * beside them, both rebuilt whenever a range changes. A range query binary-searches the two for
 * the first block that could matter, walks on until starts pass the range, and sorts what it found
 * back into list order. The hit test is that query with t0 equal to t1, keeping the last match.
 */
#include "ui/timeline/lane_index.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace velmo::ui::timeline {

LaneIndex::LaneIndex(std::vector<SegmentLane::Seg> segs) : segs_(std::move(segs)) {
    sortByStart();
}

bool LaneIndex::move(const Uuid& id, double start, double end) {
    for (auto& seg : segs_)
        if (seg.id == id) {
            seg.start = start;
            seg.end = end;
            sortByStart();
            return true;
        }
    return false;
}

void LaneIndex::sortByStart() {
    byStart_.resize(segs_.size());
    std::iota(byStart_.begin(), byStart_.end(), std::size_t{0});
    std::stable_sort(byStart_.begin(), byStart_.end(),
                     [&](std::size_t a, std::size_t b) { return segs_[a].start < segs_[b].start; });
    // Ends are not sorted, but their running maximum never falls, so lower_bound can search it.
    // Blocks 0–10 and 2–3 give 10, 10, and a query at 8 still starts at the first.
    reachBefore_.resize(byStart_.size());
    double reach = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < byStart_.size(); ++i) {
        reach = std::max(reach, segs_[byStart_[i]].end);
        reachBefore_[i] = reach;
    }
}

std::vector<std::size_t> LaneIndex::meeting(double t0, double t1, double minWidth) const {
    std::vector<std::size_t> found;
    // A block meets t0 when its end reaches t0, or its start lies within minWidth of it.
    const auto byEnd = std::lower_bound(reachBefore_.begin(), reachBefore_.end(), t0);
    const auto byWidth =
        std::lower_bound(byStart_.begin(), byStart_.end(), t0 - minWidth,
                         [&](std::size_t i, double t) { return segs_[i].start < t; });
    // The earlier position wins, because a short block is drawn past its end. With start 4, end
    // 4.1 and minWidth 0.5, a query from 4.3 is missed by its end but found by its start.
    std::size_t from = std::min(static_cast<std::size_t>(byEnd - reachBefore_.begin()),
                                static_cast<std::size_t>(byWidth - byStart_.begin()));
    for (std::size_t k = from; k < byStart_.size(); ++k) {
        const auto& seg = segs_[byStart_[k]];
        if (seg.start > t1) break;
        if (std::max(seg.end, seg.start + minWidth) >= t0) found.push_back(byStart_[k]);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::optional<std::size_t> LaneIndex::under(double t, double minWidth) const {
    std::optional<std::size_t> top;
    for (std::size_t i : meeting(t, t, minWidth)) {
        const auto& seg = segs_[i];
        if (t >= seg.start && t <= std::max(seg.end, seg.start + minWidth)) top = i;
    }
    return top;
}

} // namespace velmo::ui::timeline
