/*
 * Checks that coveredShare() measures the union of rectangles within the unit square, not the sum
 * of their areas. One table of cases runs through a single loop, and the name of a failing case is
 * printed.
 */
#include "capture/changed_area.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmo {
namespace {

Rect box(double x, double y, double w, double h) {
    return {{x, y}, {w, h}};
}

TEST(ChangedArea, EachPlaceCountsOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Overlaps are subtracted once: the overlapping corners give 0.25 + 0.25 - 0.0625 = 0.4375,
    // the cross 0.2 + 0.2 - 0.04 = 0.36. A part outside the square is cut off, and a rectangle
    // with a NaN or without positive size adds nothing and leaves the others counted.
    struct Case {
        const char* what;
        std::vector<Rect> rects;
        double share;
    } cases[] = {
        {"nothing", {}, 0},
        {"one quarter", {box(0, 0, 0.5, 0.5)}, 0.25},
        {"two apart", {box(0, 0, 0.5, 0.5), box(0.5, 0.5, 0.25, 0.25)}, 0.3125},
        {"the same place three times",
         {box(0.1, 0.2, 0.2, 0.25), box(0.1, 0.2, 0.2, 0.25), box(0.1, 0.2, 0.2, 0.25)},
         0.05},
        {"one inside another", {box(0, 0, 0.5, 0.5), box(0.1, 0.1, 0.1, 0.1)}, 0.25},
        {"overlapping corners", {box(0, 0, 0.5, 0.5), box(0.25, 0.25, 0.5, 0.5)}, 0.4375},
        {"a moved window's old and new place and the strip it uncovered",
         {box(0.2, 0.3, 0.25, 0.25), box(0.21, 0.3, 0.25, 0.25), box(0.2, 0.3, 0.01, 0.25)},
         0.26 * 0.25},
        {"a cross", {box(0.4, 0, 0.2, 1), box(0, 0.4, 1, 0.2)}, 0.36},
        {"touching edges", {box(0, 0, 0.5, 1), box(0.5, 0, 0.5, 1)}, 1},
        {"partly outside the picture", {box(-0.5, 0.5, 1, 1)}, 0.25},
        {"many covers of the whole", std::vector<Rect>(20, box(0, 0, 1, 1)), 1},
        {"empty and inverted", {box(0.2, 0.2, 0, 0.5), box(0.5, 0.5, -0.2, 0.2)}, 0},
        {"not a number", {box(nan, 0, 0.5, 0.5), box(0, 0, 0.1, 0.1)}, 0.01},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(coveredShare(c.rects), c.share, 1e-12) << c.what;
}

} // namespace
} // namespace velmo
