#pragma once

namespace velmo {

// Plain geometry in whatever unit the owner says (normalised fractions, points or pixels);
// y grows downwards unless the owner says otherwise.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};

} // namespace velmo
