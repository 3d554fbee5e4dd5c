/*
 * Computes timeline positions in points from the arguments alone. pointsPerSecond gives the scale
 * that contentWidth and followScroll take. rows stacks the lanes from y 0 without regard to
 * scrolling, and top and shownAt convert between that stack and the scrolled view. zoomLevelAt and
 * sliderFraction undo each other only when given the same top. strip measures finished time and
 * has a scale of its own.
 */
#include "ui/timeline/timeline_layout.h"

#include "model/string_table.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui::timeline {

// At 816 points and 100 s, level 1 gives 800 / 100 = 8, and contentWidth is 816 again; at 1000 s
// the 0.8 is raised to 4, so the content outgrows the width.
double pointsPerSecond(double width, double duration, double zoomLevel) {
    const double pps = (width - kSpareWidth) / std::max(duration, 0.1) * zoomLevel;
    // NaN (a width or level that is not a number) falls to the floor too.
    return pps >= kMinPps ? pps : kMinPps;
}

double contentWidth(double pps, double duration) {
    return pps * duration + kSpareWidth;
}

std::vector<SegmentLane::Kind> shownKinds(const Edit& edit, bool showAllTracks) {
    if (showAllTracks) return {SegmentLane::kAll.begin(), SegmentLane::kAll.end()};
    return SegmentLane::visible(edit);
}

// A y on the border of two rows belongs to the lower one.
const Row* Rows::at(double y) const {
    for (const Row& row : rows)
        if (y >= row.y && y < row.y + row.height) return &row;
    return nullptr;
}

const Row* Rows::items(SegmentLane::Kind kind) const {
    for (const Row& row : rows)
        if (row.what == Row::What::items && row.kind == kind) return &row;
    return nullptr;
}

double Rows::top(const Row& row, double down) const {
    return row.y < fixed ? row.y : row.y - down;
}

const Row* Rows::shownAt(double y, double down) const {
    if (y < fixed) return at(y);
    const Row* row = at(y + down);
    // With a negative down, y + down can land on a fixed row, which does not show there.
    return row && row->y >= fixed ? row : nullptr;
}

Rows rows(bool hasWaveform, const std::vector<SegmentLane::Kind>& kinds, double laneH) {
    Rows out;
    double y = 0;
    auto add = [&](Row::What what, double height, SegmentLane::Kind kind = {}) {
        out.rows.push_back(Row{what, kind, y, height});
        y += height;
    };
    add(Row::What::ruler, kRulerHeight);
    add(Row::What::activity, kActivityHeight);
    if (hasWaveform) add(Row::What::waveform, kWaveformHeight);
    out.fixed = y;
    // With laneH 36 and a waveform the fixed rows end at 76, so the cap is 220: six lanes give
    // lanes 292 but shown 220.
    const double cap = y + kShownItemLanes * laneH;
    for (auto kind : kinds)
        add(Row::What::items, laneH, kind);
    out.lanes = y;
    out.shown = std::min(y, cap);
    out.height = out.shown + kSpareHeight;
    return out;
}

std::optional<double> followScroll(double time, double pps, double scrolled, double width,
                                   bool playing) {
    if (!playing) return std::nullopt;
    // At pps 10, width 800 and scrolled 0, 76 s (x 760) stays and 77 s moves the edge to 730.
    const double x = time * pps;
    if (x < scrolled || x > scrolled + width - kFollowMargin)
        return std::max(x - kFollowMargin, 0.0);
    return std::nullopt;
}

double maxZoomLevel(double width, double duration) {
    // At 816 points, 3600 s gives 450, while 60 s gives 7.5 and the top stays 12.
    const double reach = kReachPps * std::max(duration, 0.1) / std::max(width - kSpareWidth, 1.0);
    return std::isfinite(reach) ? std::max(kZoomTop, reach) : kZoomTop;
}

double zoomLevelAt(double fraction, double top) {
    return std::pow(top, std::clamp(fraction, 0.0, 1.0));
}

double sliderFraction(double zoomLevel, double top) {
    // The negated tests also catch NaN, and a top of 1 would divide by log 1 = 0.
    if (!(top > 1) || !(zoomLevel > 1)) return 0;
    return std::clamp(std::log(zoomLevel) / std::log(top), 0.0, 1.0);
}

bool showsFinishedStrip(const Edit& edit) {
    return edit.intro || edit.style.outro || !edit.freezes.empty();
}

Strip strip(const TimeMap& map, bool hasIntro, bool hasOutro, double width) {
    Strip out;
    const auto& pieces = map.pieces();
    out.total = pieces.empty() ? 0 : pieces.back().out + pieces.back().outLen;
    // Keeps the width division below from dividing by zero.
    out.extent = std::max(out.total, 0.001);
    double x = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto& p = pieces[i];
        StripBlock block;
        block.x = x;
        block.width = p.outLen * width / out.extent;
        block.length = p.outLen;
        block.hold = p.srcLen == 0;
        // Position goes before hold, so a card is not labelled a freeze; a lone piece with both
        // cards is "Title".
        if (i == 0 && hasIntro)
            block.label = localized("Title");
        else if (i + 1 == pieces.size() && hasOutro)
            block.label = localized("End");
        else if (block.hold)
            block.label = localized("Freeze");
        else
            block.label = localized("Video");
        block.labelShown = block.width > 44;
        block.seekTo = p.out + p.outLen * 0.5;
        x += block.width;
        out.blocks.push_back(std::move(block));
    }
    return out;
}

} // namespace velmo::ui::timeline
