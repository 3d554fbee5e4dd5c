#pragma once

// The timeline's geometry as pure functions of the edit, the scale, the lanes shown and the
// playhead: the time scale, the content width, the rows of the lanes, following the playhead,
// the magnification slider and the finished-video strip. All sizes in points.
//
// Threads: any (no shared state).

#include "model/edit.h"
#include "model/time_map.h"
#include "ui/timeline/segment_lane.h"

#include <optional>
#include <string>
#include <vector>

namespace velmo::ui::timeline {

inline constexpr double kTitleWidth = 70;
inline constexpr double kRulerHeight = 22;
inline constexpr double kActivityHeight = 30;
inline constexpr double kWaveformHeight = 24;
inline constexpr double kSpareWidth = 16;  // room after the end of the recording
inline constexpr double kSpareHeight = 10; // room below the lanes for the scroll indicator
inline constexpr double kMinPps = 4;
inline constexpr double kFollowMargin = 40;
// Item lanes in view at once: more scroll up and down inside the timeline, so that the preview
// keeps its size however many lanes show.
inline constexpr int kShownItemLanes = 4;

// Points per second of source time for a scroll area `width` points wide: the whole recording
// fits at magnification 1; never below 4; a duration under 0.1 s counts as 0.1 s.
double pointsPerSecond(double width, double duration, double zoomLevel);
// Time t lies at x = t × pps; 16 points of spare room follow the end.
double contentWidth(double pps, double duration);

// The kinds whose lanes show.
std::vector<SegmentLane::Kind> shownKinds(const Edit& edit, bool showAllTracks);

// One row of the lanes, top to bottom.
struct Row {
    enum class What { ruler, activity, waveform, items };
    What what = What::ruler;
    SegmentLane::Kind kind = SegmentLane::Kind::zoom; // for item rows
    double y = 0;
    double height = 0;
    bool operator==(const Row&) const = default;
};
struct Rows {
    std::vector<Row> rows;
    double fixed = 0;  // the ruler, activity and waveform rows: they stay when the lanes scroll
    double lanes = 0;  // the rows' total height
    double shown = 0;  // the part in view: the rows down to the last of kShownItemLanes lanes
    double height = 0; // the lanes row: the part in view plus the spare room below
    // The row under y, or none.
    const Row* at(double y) const;
    const Row* items(SegmentLane::Kind kind) const;
    // Where a row's top shows, and the row shown under y, with the item lanes scrolled `down`
    // points under the fixed rows.
    double top(const Row& row, double down) const;
    const Row* shownAt(double y, double down) const;
};
Rows rows(bool hasWaveform, const std::vector<SegmentLane::Kind>& kinds, double laneH);

// Where the scroll area's left edge goes when the playhead at `time` leaves the visible range
// during playback (40 points from the left edge); none while paused or while it stays in view.
std::optional<double> followScroll(double time, double pps, double scrolled, double width,
                                   bool playing);

// Magnification: the slider runs from 1 to its top on a logarithmic scale; the top grows with the
// take so that a long take can still reach 100 points per second.
inline constexpr double kZoomTop = 12;
inline constexpr double kReachPps = 100;
double maxZoomLevel(double width, double duration);
double zoomLevelAt(double fraction, double top); // fraction 0…1 of the slider
double sliderFraction(double zoomLevel, double top);

// The finished-video strip shows while there is a title card, an end card or a freeze.
bool showsFinishedStrip(const Edit& edit);

struct StripBlock {
    double x = 0;
    double width = 0;
    double length = 0; // finished seconds
    bool hold = false; // a card or a freeze frame
    std::string label; // "Title", "End", "Freeze" or "Video"
    bool labelShown = false;
    double seekTo = 0; // finished time: the middle of the piece
};
struct Strip {
    double total = 0;  // the finished length
    double extent = 0; // the slider's top: max(total, 0.001)
    std::vector<StripBlock> blocks;
};
Strip strip(const TimeMap& map, bool hasIntro, bool hasOutro, double width);

} // namespace velmo::ui::timeline
