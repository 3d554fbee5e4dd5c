/*
 * Edits lists of timed items by building new ones, leaving the caller's values unchanged. Cutting
 * merges stretches, uncutting trims or divides them, and splitting divides at most one item per
 * lane. The comparisons at the top of the cut functions are written so that NaN fails them and the
 * list comes back as it was.
 */
#include "model/cut_operations.h"

#include "model/timeline_lane.h"

#include <algorithm>

namespace velmo {
namespace {

constexpr double kShortestCut = 0.05;
constexpr double kShortestRemainder = 0.05;
constexpr double kShortestSplitPart = 0.5;
constexpr double kWordMargin = 0.08;

template <class Item> void splitFirst(std::vector<Item>& items, double t) {
    auto it = std::find_if(items.begin(), items.end(), [t](const Item& item) {
        return t - item.start >= kShortestSplitPart && item.end - t >= kShortestSplitPart;
    });
    if (it == items.end()) return;
    // Copied before the end is moved, so the right part keeps the original end. With t = 3, an
    // item 2…5 becomes 2…3 and 3…5; at t = 2.3 it stays whole, as the left part would last only
    // 0.3 s.
    Item right = *it;
    right.id = Uuid::random();
    right.start = t;
    it->end = t;
    items.insert(it + 1, right);
}

} // namespace

std::vector<Cut> cutStretch(const std::vector<Cut>& cuts, double a, double b) {
    if (!(b - a >= kShortestCut)) return cuts;
    Cut merged;
    merged.start = a;
    merged.end = b;
    std::vector<Cut> result;
    for (const auto& cut : cuts) {
        // Inclusive, so touching counts: with cuts 1…2 and 4…5, cutting 2…4.5 leaves the single
        // cut 1…5.
        if (a <= cut.end && cut.start <= b) {
            merged.start = std::min(merged.start, cut.start);
            merged.end = std::max(merged.end, cut.end);
        } else {
            result.push_back(cut);
        }
    }
    result.push_back(merged);
    std::stable_sort(result.begin(), result.end(),
                     [](const Cut& x, const Cut& y) { return x.start < y.start; });
    return result;
}

std::vector<Cut> uncutStretch(const std::vector<Cut>& cuts, double a, double b) {
    if (!(a <= b)) return cuts;
    std::vector<Cut> result;
    for (const auto& cut : cuts) {
        // Strict, unlike cutStretch: a cut that only touches the stretch stays whole.
        if (!(a < cut.end && cut.start < b)) {
            result.push_back(cut);
            continue;
        }
        if (a - cut.start >= kShortestRemainder) {
            Cut left = cut;
            left.end = a;
            result.push_back(left);
        }
        if (cut.end - b >= kShortestRemainder) {
            // Restoring 3…4 from a cut 2…6 leaves 2…3 and 4…6. The right part is a fresh Cut even
            // when no left part remains.
            Cut right;
            right.start = b;
            right.end = cut.end;
            result.push_back(right);
        }
    }
    return result;
}

Edit splitEdit(const Edit& edit, double t) {
    Edit result = edit;
    splitFirst(result.zooms, t);
    splitFirst(result.masks, t);
    splitFirst(result.scenes, t);
    splitFirst(result.speeds, t);
    splitFirst(result.annotations, t);
    splitFirst(result.sections, t);
    return result;
}

std::optional<std::pair<double, double>> wordSpan(const std::vector<Word>& words, std::size_t lower,
                                                  std::size_t upper, double duration) {
    // Also covers an empty word list, and keeps the indexing below in range.
    if (lower > upper || upper >= words.size()) return std::nullopt;
    double prevEnd = lower == 0 ? 0 : words[lower - 1].t + words[lower - 1].d;
    double nextStart = upper + 1 < words.size() ? words[upper + 1].t : duration;
    // A word at 1.0 lasting 0.4, with the previous one ending at 0.95 and the next at 2, gives
    // 0.95 to 1.48.
    double from = std::max(prevEnd, words[lower].t - kWordMargin);
    double to = std::min(nextStart, words[upper].t + words[upper].d + kWordMargin);
    // If word times overlap, the end could fall before the start; the span then becomes empty
    // instead of reversed.
    return std::pair{from, std::max(from, to)};
}

} // namespace velmo
