#pragma once

// Where the cropped screen sits in the output and how the virtual camera is zoomed at one
// frame. All positions are output pixels with the origin at the top-left and y downwards; this
// is the renderer's one convention, and formulas written for a bottom-left origin are turned
// into it with flipY() below.

#include "model/focus_track.h"
#include "model/style.h"
#include "model/timeline_items.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <vector>

namespace velmo {

// Room that frame art needs around the screen, in design units.
struct FrameRoom {
    double top = 0;
    double bottom = 0;
    double side = 0; // each of left and right
};
FrameRoom frameRoom(ScreenFrame frame);

// The least share of the output height the screen must fill (0: no minimum).
double portraitFill(Aspect aspect);

// Output pixels per design unit: min(W, H) / 1080.
double unitScale(QSizeF out);

// A height measured from the bottom edge turned into one measured from the top.
inline double flipY(double height, double y) {
    return height - y;
}

// The screen's rounded corners at zoom `zoom`: the laptop's screen has a fixed small radius and
// window frames keep their top corners square.
struct ScreenCorners {
    double radius = 0; // output pixels
    bool squareTop = false;
};
ScreenCorners screenCorners(const Style& style, double zoom, double u);

struct Framing {
    QRectF rect; // the cropped screen before the zoom
    double zoom = 1;
    QPointF center; // point of the unzoomed layout that lands in the middle of the output
    QPointF focus;  // the zoom's point of interest, before clamping
    double spot = 0;
    double tilt = 0;
    double scale = 1; // the zoom path's raw scale, before the portrait magnification
    // False when the crop leaves no area, the screen image is empty or the padding leaves no
    // room: then no screen, cursor or ripples are drawn.
    bool hasScreen = false;

    // The framing at source time t of a screen image of `screen` pixels in an output of `out`.
    static Framing compute(const Style& style, const std::vector<Zoom>& zooms,
                           const FocusTrack& track, double t, QSizeF screen, QSizeF out);

    // A point of the unzoomed layout in the finished frame.
    QPointF map(QPointF p, QSizeF out) const;
    // The same mapping as a transform.
    QTransform transform(QSizeF out) const;
    // The zoomed screen rectangle.
    QRectF zoomed(QSizeF out) const;
    // A point normalised to the captured frame (y from the top) in the unzoomed layout, with
    // the crop taken off; clamped to the screen when `clamp` is set.
    QPointF layoutPoint(QPointF normalised, const Insets& crop, bool clamp) const;
    // The drawing area: the output, grown by 30 % on each side while the frame is tilted.
    QRectF canvas(QSizeF out) const;
};

} // namespace velmo
