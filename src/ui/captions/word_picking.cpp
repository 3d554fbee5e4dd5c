/*
 * Turns cuts into one flag per word, finds the word being spoken and works out what a tap picks
 * and what can be done with the pick. The flags from cutWordFlags run parallel to the word list
 * and fit the `cut` argument of spokenWord and wordActions, which both count a word beyond the end
 * of the flags as not cut. Nothing is kept here between calls.
 */
#include "ui/captions/word_picking.h"

#include "model/string_table.h"

#include <algorithm>
#include <utility>

namespace velmo::ui {

std::vector<bool> cutWordFlags(const std::vector<Word>& words, const std::vector<Cut>& cuts) {
    // The cuts as sorted, joined closed ranges, so each word needs one binary search.
    std::vector<std::pair<double, double>> joined;
    joined.reserve(cuts.size());
    for (const Cut& c : cuts)
        if (c.start <= c.end) joined.emplace_back(c.start, c.end);
    // Sorting by start lets one pass do the joining, since a range can then only meet the last one
    // kept: 1 to 3, 2 to 5 and 7 to 8 become 1 to 5 and 7 to 8. The larger end is taken because a
    // range may lie wholly inside the one before it.
    std::sort(joined.begin(), joined.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (kept > 0 && joined[i].first <= joined[kept - 1].second)
            joined[kept - 1].second = std::max(joined[kept - 1].second, joined[i].second);
        else
            joined[kept++] = joined[i];
    }
    joined.resize(kept);

    std::vector<bool> out(words.size(), false);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double mid = words[i].t + words[i].d * 0.5;
        // The joined ranges are disjoint, so only the last one starting at or before the midpoint
        // can hold it. A word at 4 lasting 2 has its midpoint at 5 and counts as cut by 1 to 5.
        auto after = std::upper_bound(joined.begin(), joined.end(), mid,
                                      [](double m, const auto& r) { return m < r.first; });
        if (after != joined.begin() && mid <= std::prev(after)->second) out[i] = true;
    }
    return out;
}

std::optional<std::size_t> spokenWord(const std::vector<Word>& words, const std::vector<bool>& cut,
                                      double time) {
    auto after = std::upper_bound(words.begin(), words.end(), time,
                                  [](double at, const Word& w) { return at < w.t; });
    // The last word starting at or before the playhead, or the one before it when that word is
    // empty or already over (neighbours may touch).
    for (int back = 0; back < 2 && after != words.begin(); ++back) {
        --after;
        const auto i = static_cast<std::size_t>(after - words.begin());
        const Word& w = *after;
        if (w.t <= time && time < w.t + w.d) {
            // A cut word ends the search; the word before it is not tried instead.
            if (i < cut.size() && cut[i]) return std::nullopt;
            return i;
        }
    }
    return std::nullopt;
}

WordTap tapWord(const std::optional<WordRange>& picked, std::size_t index, bool shift) {
    // The run only ever grows: with 3 to 5 picked, Shift on 8 gives 3 to 8, and Shift on 4 leaves
    // 3 to 5.
    if (shift && picked)
        return {{std::min(picked->lower, index), std::max(picked->upper, index)}, false};
    return {{index, index}, true};
}

std::string pickedCountText(const std::optional<WordRange>& picked) {
    if (!picked) return localized("Nothing selected");
    const std::size_t n = picked->upper - picked->lower + 1;
    return localized(n > 1 ? "%1 words" : "%1 word", {std::to_string(n)});
}

WordActions wordActions(const std::optional<WordRange>& picked, const std::vector<bool>& cut) {
    WordActions out;
    if (!picked) return out;
    // Stops early once both kinds have been found, as further words can change nothing.
    for (std::size_t i = picked->lower; i <= picked->upper && !(out.cut && out.restore); ++i) {
        const bool isCut = i < cut.size() && cut[i];
        (isCut ? out.restore : out.cut) = true;
    }
    return out;
}

} // namespace velmo::ui
