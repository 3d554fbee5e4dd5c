#pragma once

// What the screen-area picker does with the mouse and keys, without any window: the selection
// rectangle, drawing a new one, moving it, the ratio chips and the confirm/cancel outcome. All
// coordinates are pixels of the covered screen, origin at its top-left corner, y down; every
// change the user makes leaves whole numbers.
//
// Threads: main thread (plain value type).

#include "model/geometry.h"

#include <array>
#include <optional>
#include <string>

namespace velmo::ui {

class AreaSelection {
public:
    struct Ratio {
        const char* title;
        std::optional<double> value; // width ÷ height; none: free
    };
    static const std::array<Ratio, 5>& ratios();
    static constexpr double kMinimumSide = 40;

    // The rectangle reshaped to the ratio around its centre (keeping its width unless the
    // height would not fit), then pushed inside the bounds and rounded outwards.
    static Rect fit(Rect rect, std::optional<double> ratio, Rect bounds);
    // The rectangle moved (not resized) inside the bounds, rounded outwards.
    static Rect confine(Rect rect, Rect bounds);
    // Smallest whole-number rectangle holding `rect`.
    static Rect integral(Rect rect);

    AreaSelection(Rect bounds, std::optional<Rect> start);

    // The five ratio chips, in the order of ratios().
    std::array<Rect, 5> chips() const;
    // The pill under (or inside) the selection that carries its size, for a text of this size.
    Rect labelPill(Size text) const;

    enum class Key { escape, enter, left, right, up, down, other };

    void mouseDown(Point p, int clickCount);
    void mouseDragged(Point p);
    void mouseUp();
    // Whether the key was used; unused keys go on to the default handling.
    bool key(Key key, bool shift);

    const Rect& bounds() const { return bounds_; }
    const std::optional<Rect>& rect() const { return rect_; }
    const std::optional<double>& ratio() const { return ratio_; }
    // The index of the chosen chip.
    int chosenChip() const;
    bool drawing() const { return origin_.has_value(); }
    bool moving() const { return grab_.has_value(); }
    bool done() const { return done_; }
    // Once done: the confirmed rectangle, or none when cancelled.
    const std::optional<Rect>& result() const { return result_; }

private:
    void finish(std::optional<Rect> result);

    Rect bounds_;
    std::optional<Rect> rect_;
    std::optional<Point> origin_;
    std::optional<Point> grab_;
    std::optional<double> ratio_;
    bool done_ = false;
    std::optional<Rect> result_;
};

} // namespace velmo::ui
