/*
 * Stateless geometry for what is laid over the preview: fitting the picture, placing the camera
 * bubble, shaping and dragging overlays, and timing a card's reveal. For an overlay drag,
 * dragOrigin settles which corner is which, draggedPoints shifts the points, and boxRect gives the
 * rectangle to draw.
 */
#include "ui/editor/overlay_layout.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui::overlay {

namespace {

// NaN would pass through clamp, so it becomes 0, as do the infinities.
double unit(double v) {
    return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

} // namespace

Rect fitPicture(Rect area, Size output, double padding) {
    const double w = area.size.width - 2 * padding, h = area.size.height - 2 * padding;
    if (w <= 0 || h <= 0 || output.width <= 0 || output.height <= 0) return {};
    // The smaller ratio lets both sides fit. An 820 by 470 area with padding 10 leaves 800 by 450;
    // a square output then becomes 450 by 450 at x = 10 + 175 = 185, y = 10.
    const double scale = std::min(w / output.width, h / output.height);
    const Size fitted{output.width * scale, output.height * scale};
    return {{area.origin.x + padding + (w - fitted.width) / 2,
             area.origin.y + padding + (h - fitted.height) / 2},
            fitted};
}

Point unitPoint(Point p, Rect video, Rect bounds) {
    // Falls back to the bounds while the video has no area. Points outside the rectangle give
    // values below 0 or above 1.
    const Rect& r = video.size.width > 0 && video.size.height > 0 ? video : bounds;
    if (r.size.width <= 0 || r.size.height <= 0) return {};
    return {(p.x - r.origin.x) / r.size.width, (p.y - r.origin.y) / r.size.height};
}

Bubble cameraBubble(const CamStyle& cam, Size output, Size shown) {
    if (output.width <= 0) return {};
    const double s = std::min(output.width, output.height);
    const double perPixel = shown.width / output.width;
    Bubble b;
    b.diameter = s * cam.size * perPixel;
    if (cam.spot) {
        b.centre = {cam.spot->x * shown.width, cam.spot->y * shown.height};
        return b;
    }
    // For a 1920 by 1080 output shown at 960 by 540 with size 0.2, the diameter is 108 and the
    // margin 18, so a top-left centre is at (72, 72).
    const double margin = s * 36 / 1080 * perPixel;
    const double c = margin + b.diameter / 2;
    const bool left = cam.corner == CamCorner::tl || cam.corner == CamCorner::bl;
    const bool top = cam.corner == CamCorner::tl || cam.corner == CamCorner::tr;
    b.centre = {left ? c : shown.width - c, top ? c : shown.height - c};
    return b;
}

Point draggedSpot(Point start, Point translation, Size shown) {
    if (shown.width <= 0 || shown.height <= 0) return {};
    return {unit((start.x + translation.x) / shown.width),
            unit((start.y + translation.y) / shown.height)};
}

Rect boxRect(Point a, Point b, Form form, Size text) {
    // The minimum grows the box right and down from its top-left corner: x values 100 and 103 give
    // a plain box from 100 to 108.
    const Size least = form == Form::text
                           ? Size{std::max(120.0, text.width), std::max(34.0, text.height)}
                           : Size{8, 8};
    return {
        {std::min(a.x, b.x), std::min(a.y, b.y)},
        {std::max(std::abs(b.x - a.x), least.width), std::max(std::abs(b.y - a.y), least.height)}};
}

std::pair<Point, Point> dragOrigin(std::pair<Point, Point> points, Grab grab, Form form) {
    // The resize handle sits at the bottom right, so `to` must be that corner whichever way the
    // box was drawn. An arrow keeps its order, which tells tail from head.
    if (grab != Grab::to || form == Form::arrow) return points;
    auto [a, b] = points;
    return {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
}

std::pair<Point, Point> draggedPoints(std::pair<Point, Point> origin, Grab grab, Point translation,
                                      Size shown, Size extent) {
    if (shown.width <= 0 || shown.height <= 0) return origin;
    // With an extent of 2, dragging 40 across a picture 800 wide moves the point by 40 / 800 / 2 =
    // 0.025. The floor avoids dividing by zero.
    const double dx = translation.x / shown.width / std::max(extent.width, 0.000001);
    const double dy = translation.y / shown.height / std::max(extent.height, 0.000001);
    auto [from, to] = origin;
    if (grab != Grab::to) from = {from.x + dx, from.y + dy};
    if (grab != Grab::from) to = {to.x + dx, to.y + dy};
    return {from, to};
}

double cardReveal(double elapsed, double duration, bool intro, CardTransition transition) {
    if (transition == CardTransition::cut) return 0;
    // The ramp takes at most half the card. At duration 4 it is 0.6 long: an intro at 3.7 gives
    // 0.5, and any other card at 0.15 gives 0.75.
    const double q = std::min(duration * 0.5, 0.6);
    // Written this way round so that a NaN duration also ends here.
    if (!(q > 0)) return 0;
    const double r = intro ? (elapsed - (duration - q)) / q : 1 - elapsed / q;
    return unit(r);
}

} // namespace velmo::ui::overlay
