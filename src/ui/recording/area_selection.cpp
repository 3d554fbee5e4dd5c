/*
 * Keeps the state of choosing an area: a press chooses a chip, grabs the selection or starts a new
 * one, drags change the rectangle, and the release ends the gesture. At rest neither the drawing
 * origin nor the grab offset is set; a press sets at most one of them, and that decides what the
 * drag does. Moves and ratio changes go through confine(), which also rounds. Once finished, the
 * mouse and key methods change nothing more.
 */
#include "ui/recording/area_selection.h"

#include "model/string_table.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui {

namespace {

// The right and bottom edges don't belong to the rectangle, so adjoining rectangles never share a
// point.
bool contains(const Rect& r, Point p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

} // namespace

const std::array<AreaSelection::Ratio, 5>& AreaSelection::ratios() {
    static const std::array<Ratio, 5> list{{{textKey("Free"), std::nullopt},
                                            {"16:9", 16.0 / 9.0},
                                            {"4:3", 4.0 / 3.0},
                                            {"1:1", 1.0},
                                            {"9:16", 9.0 / 16.0}}};
    return list;
}

// Rounds the edges, not the size: x = 10.4 with width 20.2 ends at 30.6, so the result runs from
// 10 to 31 and is 21 wide.
Rect AreaSelection::integral(Rect r) {
    double x0 = std::floor(r.origin.x), y0 = std::floor(r.origin.y);
    double x1 = std::ceil(r.origin.x + r.size.width), y1 = std::ceil(r.origin.y + r.size.height);
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

// Example: a width of 400 at x = 1700 on a 1920 wide screen moves to 1520. A rectangle larger than
// the bounds is aligned with their top-left corner, as the inner maximum stops the upper limit
// from falling below the lower one.
Rect AreaSelection::confine(Rect r, Rect b) {
    double maxX = b.origin.x + b.size.width, maxY = b.origin.y + b.size.height;
    r.origin.x =
        std::min(std::max(r.origin.x, b.origin.x), std::max(b.origin.x, maxX - r.size.width));
    r.origin.y =
        std::min(std::max(r.origin.y, b.origin.y), std::max(b.origin.y, maxY - r.size.height));
    return integral(r);
}

Rect AreaSelection::fit(Rect r, std::optional<double> ratio, Rect bounds) {
    if (ratio && *ratio > 0) {
        // Example in 1920 × 1080: an 800 × 800 selection at 16:9 becomes 800 × 450. At 9:16 it
        // would need a height of about 1422, so the height is capped at 1080 and the width becomes
        // 607.5 before rounding.
        double height = std::min(bounds.size.height, r.size.width / *ratio);
        double width = height * *ratio;
        double cx = r.origin.x + r.size.width / 2, cy = r.origin.y + r.size.height / 2;
        r = {{cx - width / 2, cy - height / 2}, {width, height}};
    }
    return confine(r, bounds);
}

AreaSelection::AreaSelection(Rect bounds, std::optional<Rect> start)
    : bounds_(bounds), rect_(start) {}

// Five chips of 62 with gaps of 8 take 342 pixels, so the row starts 171 left of the middle and
// steps by 70.
std::array<Rect, 5> AreaSelection::chips() const {
    std::array<Rect, 5> out;
    double midX = bounds_.origin.x + bounds_.size.width / 2;
    for (int i = 0; i < 5; ++i)
        out[i] = {{midX - 171 + 70.0 * i, bounds_.origin.y + 40}, {62, 30}};
    return out;
}

// Exact comparison works because ratio_ is only ever copied from this table. With no ratio set it
// matches the first entry.
int AreaSelection::chosenChip() const {
    const auto& list = ratios();
    for (int i = 0; i < 5; ++i)
        if (list[i].value == ratio_) return i;
    return 0;
}

Rect AreaSelection::labelPill(Size text) const {
    if (!rect_) return {};
    const Rect& s = *rect_;
    double bottom = s.origin.y + s.size.height;
    double viewBottom = bounds_.origin.y + bounds_.size.height;
    // With a text 18 high on a 1080 high screen, a selection ending at 1000 gets its pill at 1010.
    // One ending at 1050 would need 1086, so the pill goes inside, at 1014.
    double top = bottom + 18 + text.height < viewBottom ? bottom + 10 : bottom - text.height - 18;
    double left = s.origin.x + s.size.width / 2 - text.width / 2 - 10;
    // The pill is 20 wider than its text, so this limit leaves 8 pixels on the right. A text too
    // wide for the screen starts at 8.
    double highest = std::max(8.0, bounds_.size.width - text.width - 28);
    left = std::min(std::max(left, 8.0), highest);
    return {{left, top}, {text.width + 20, text.height + 8}};
}

void AreaSelection::mouseDown(Point p, int clickCount) {
    if (done_) return;
    // Chips are tested first, so they stay clickable where the selection lies beneath them.
    // Returning without an origin or a grab makes a drag from a chip do nothing.
    auto chipRects = chips();
    for (int i = 0; i < 5; ++i)
        if (contains(chipRects[i], p)) {
            ratio_ = ratios()[i].value;
            if (rect_) rect_ = fit(*rect_, ratio_, bounds_);
            return;
        }
    if (rect_ && contains(*rect_, p)) {
        if (clickCount == 2) {
            finish(rect_);
            return;
        }
        // Remembers where inside the selection the pointer took hold, so that it doesn't jump to
        // the pointer when moved.
        grab_ = Point{p.x - rect_->origin.x, p.y - rect_->origin.y};
        return;
    }
    // The old selection goes at once, so a plain click outside it clears it.
    origin_ = p;
    rect_.reset();
}

void AreaSelection::mouseDragged(Point p) {
    if (done_) return;
    if (grab_ && rect_) {
        Rect moved{{p.x - grab_->x, p.y - grab_->y}, rect_->size};
        rect_ = confine(moved, bounds_);
        return;
    }
    if (!origin_) return;
    double width = std::abs(p.x - origin_->x);
    // With a ratio, only the horizontal distance sets the size: 160 across at 16:9 gives 90 down.
    // The vertical direction just decides whether the rectangle grows up or down from the origin.
    double height = ratio_ ? width / *ratio_ : std::abs(p.y - origin_->y);
    double x = std::min(p.x, origin_->x);
    double y = p.y >= origin_->y ? origin_->y : origin_->y - height;
    rect_ = integral({{x, y}, {width, height}});
}

void AreaSelection::mouseUp() {
    if (done_) return;
    // Drops a selection with either side under 40, such as 200 × 39. The check runs at each
    // release, whatever the press had started.
    if (rect_ && (rect_->size.width < kMinimumSide || rect_->size.height < kMinimumSide))
        rect_.reset();
    origin_.reset();
    grab_.reset();
}

bool AreaSelection::key(Key key, bool shift) {
    if (done_) return false;
    switch (key) {
    case Key::escape:
        finish(std::nullopt);
        return true;
    case Key::enter:
        if (!rect_) return false;
        finish(rect_);
        return true;
    case Key::left:
    case Key::right:
    case Key::up:
    case Key::down: {
        if (!rect_) return false;
        double step = shift ? 10 : 1;
        Rect r = *rect_;
        if (key == Key::left) r.origin.x -= step;
        if (key == Key::right) r.origin.x += step;
        if (key == Key::up) r.origin.y -= step;
        if (key == Key::down) r.origin.y += step;
        // At the edge the selection stays where it is, yet the key still counts as used.
        rect_ = confine(r, bounds_);
        return true;
    }
    case Key::other:
        return false;
    }
    return false;
}

// The first outcome stands: a later call can't replace it.
void AreaSelection::finish(std::optional<Rect> result) {
    if (done_) return;
    done_ = true;
    result_ = result;
}

} // namespace velmo::ui
