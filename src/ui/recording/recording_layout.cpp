/*
 * Computes window frames, the status text and a few yes-or-no rules for the recording windows from
 * its arguments alone. Nothing is stored, so callers ask again whenever the screen or the
 * recorder's state changes. The area's outline frame also feeds the choice of the panel's corner.
 */
#include "ui/recording/recording_layout.h"

#include "model/string_table.h"
#include "model/timecode.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui::recording_layout {

namespace {

constexpr double kInset = 20;

// The comparisons are strict, so rectangles that only share an edge don't overlap.
bool overlaps(const Rect& a, const Rect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

} // namespace

double panelHeight(bool camera) {
    return camera ? 380 : 230;
}

Rect panelFrame(const Rect& available, Size panel, const std::optional<Rect>& area) {
    // With a free area of 1920 × 1040 at the origin and a 300 × 230 panel, left is 20, right 1600,
    // top 20 and bottom 790.
    const double left = available.origin.x + kInset;
    const double right = available.origin.x + available.size.width - panel.width - kInset;
    const double top = available.origin.y + kInset;
    const double bottom = available.origin.y + available.size.height - panel.height - kInset;
    // The order is the order of preference, and the first entry is also the fallback.
    const Rect corners[] = {{{right, top}, panel},
                            {{left, top}, panel},
                            {{right, bottom}, panel},
                            {{left, bottom}, panel}};
    if (!area) return corners[0];
    const Rect clear = outlineFrame(*area);
    for (const auto& corner : corners)
        if (!overlaps(corner, clear)) return corner;
    return corners[0];
}

Rect notchBarFrame(const Rect& available) {
    // 95 is half the bar's width of 190, so a free area 1920 wide starts the bar at x 865.
    return {{available.origin.x + available.size.width / 2 - 95, available.origin.y}, {190, 32}};
}

Rect countdownFrame(const Rect& screen) {
    return {{screen.origin.x + screen.size.width / 2 - kCountdownSide / 2,
             screen.origin.y + screen.size.height / 2 - kCountdownSide / 2},
            {kCountdownSide, kCountdownSide}};
}

Rect outlineFrame(const Rect& area) {
    return {{area.origin.x - kOutlineMargin, area.origin.y - kOutlineMargin},
            {area.size.width + 2 * kOutlineMargin, area.size.height + 2 * kOutlineMargin}};
}

std::string statusLabel(const Recorder::State& state, double elapsed) {
    using Kind = Recorder::State::Kind;
    switch (state.kind) {
    case Kind::countdown:
        return localized("Starting in %1…", {std::to_string(state.count)});
    case Kind::finishing:
        return localized("Saving…");
    case Kind::idle:
        return localized("Preparing…");
    case Kind::preparing:
    case Kind::recording:
    case Kind::paused:
        break;
    }
    // Reached while preparing, recording or paused, where the label is the elapsed time.
    return timecode(elapsed, false);
}

bool isLive(const Recorder::State& state) {
    return state.is(Recorder::State::Kind::recording) || state.is(Recorder::State::Kind::paused);
}

bool picturesShowOurWindows(RecordOptions::Source::Kind kind, bool canHideApps,
                            bool desktopChoosesWindows) {
    using Kind = RecordOptions::Source::Kind;
    // When our windows can be left out of the capture, the kind of source no longer matters.
    if (canHideApps) return false;
    switch (kind) {
    case Kind::display:
    case Kind::area:
        return true;
    case Kind::window:
        // The desktop casts the chosen window alone.
        return !desktopChoosesWindows;
    case Kind::camera:
        return false;
    }
    return true;
}

bool showsStatusRow(const Recorder::State& state, bool notchBar) {
    return !(notchBar && isLive(state));
}

double slower(double speed) {
    // Stops at the limit instead of refusing the step: 15 becomes 10, just as faster() turns 155
    // into 160.
    return std::max(speed - 10, 10.0);
}

double faster(double speed) {
    return std::min(speed + 10, 160.0);
}

double prompterOffset(double height, double elapsed, double speed) {
    // For a height of 400 at speed 40 this gives 120 at 0 seconds, 0 at 3 seconds and negative
    // values after that.
    return 0.3 * height - elapsed * speed;
}

} // namespace velmo::ui::recording_layout
