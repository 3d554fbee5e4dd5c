#pragma once

// The arithmetic of the preview and the editors drawn over it, apart from any widget: where the
// picture sits in the preview, where a click lands on it, where the camera bubble is and where a
// drag moves it, the shape an overlay's two points draw, how a drag moves those points, and how
// far a title or end card has been revealed.
//
// Units: view points for positions in the preview; "unit" coordinates are fractions 0…1 with
// the origin at the top left (of the picture or of the recording, as each function says).
//
// Threads: pure; any thread.

#include "model/geometry.h"
#include "model/style_parts.h"

#include <optional>
#include <utility>

namespace velmo::ui::overlay {

// The largest rectangle of aspect `output` (pixels) centred in `area` after `padding` points
// on every side; empty when nothing is left.
Rect fitPicture(Rect area, Size output, double padding);

// A view point as unit coordinates of `video` (the rectangle the picture occupies), or of the
// whole `bounds` when the video rectangle is empty. Not limited: outside gives <0 or >1.
Point unitPoint(Point p, Rect video, Rect bounds);

// The camera bubble on a picture shown gw × gh points, for an output of W × H pixels.
struct Bubble {
    Point centre;
    double diameter = 0;
};
Bubble cameraBubble(const CamStyle& cam, Size output, Size shown);
// The spot after dragging the bubble by `translation` from `start` (its centre when the drag
// began), limited to the picture.
Point draggedSpot(Point start, Point translation, Size shown);

// What an overlay editor draws: an arrow between its points, or a box spanning them.
enum class Form { arrow, box, text };
enum class Grab { move, from, to };
// The box drawn for points a and b (view points): from the smaller to the larger coordinates,
// at least w0 × h0 (120 × 34 for text, 8 × 8 otherwise). A text box also covers `text`, the size
// its bubble is drawn at, so all of the text can be grabbed.
Rect boxRect(Point a, Point b, Form form, Size text = {});

// The points after a drag, from the points when it began (unit coordinates of the recording).
// `translation` is in view points, `shown` the picture's size, `extent` the size of the whole
// recording on the picture in unit coordinates of the picture. A `to` drag of a box starts from
// the normalised corners (smaller first), so its handle stays the bottom-right one.
std::pair<Point, Point> draggedPoints(std::pair<Point, Point> origin, Grab grab, Point translation,
                                      Size shown, Size extent);
// The normalised start of a drag (see draggedPoints).
std::pair<Point, Point> dragOrigin(std::pair<Point, Point> points, Grab grab, Form form);

// How far a card has been revealed away after `elapsed` seconds of `duration` (0: only the card
// shows, 1: only the video); 0 for the cut transition and for cards without a reveal.
double cardReveal(double elapsed, double duration, bool intro, CardTransition transition);

} // namespace velmo::ui::overlay
