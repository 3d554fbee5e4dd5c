#pragma once

// Where the windows shown while recording go and what their texts say: pure functions of the
// screen, the recorded area and the recorder's state, in X pixels (origin top-left, y down).

#include "capture/recorder.h"
#include "model/geometry.h"

#include <optional>
#include <string>

namespace velmo::ui::recording_layout {

constexpr double kPanelWidth = 300;
// 150 more with the live camera picture.
double panelHeight(bool camera);

// 20 pixels in from the right edge and below the top of the screen's free area. In an area
// recording, the first of the other corners (top left, bottom right, bottom left) that keeps
// clear of the area and its outline when the top right does not; the top right when none does.
Rect panelFrame(const Rect& available, Size panel, const std::optional<Rect>& area);

// 190 × 32, centred at the top of the free area (X has no camera housing to wrap).
Rect notchBarFrame(const Rect& available);

// 220 × 220, centred on the screen.
constexpr double kCountdownSide = 220;
Rect countdownFrame(const Rect& screen);

// The outline's window: the area grown by 4 on every side. Its line lies between 1 and 3
// pixels outside the area.
constexpr double kOutlineMargin = 4;
Rect outlineFrame(const Rect& area);

// Whether the pictures of a take of this kind hold our windows: a display or area take, or a
// window take that the capture cuts from the screen, where the capture can't leave them out
// (the X11 root capture, the desktop's own screen casts). The panel then shows its status row
// only, and the new-recording sheet says so.
bool picturesShowOurWindows(RecordOptions::Source::Kind kind, bool canHideApps,
                            bool desktopChoosesWindows);

// The status row gives way to the notch bar while the take is live.
bool showsStatusRow(const Recorder::State& state, bool notchBar);

// The status text when the recording is not live.
std::string statusLabel(const Recorder::State& state, double elapsed);
bool isLive(const Recorder::State& state);

// Teleprompter speed in pixels a second: steps of 10 within 10...160.
constexpr double kDefaultSpeed = 40;
double slower(double speed);
double faster(double speed);
// How far below the prompter's top the text starts: 30 % of the height at 0 s, moving up
// `speed` pixels a second of recorded time.
double prompterOffset(double height, double elapsed, double speed);

} // namespace velmo::ui::recording_layout
