/*
 * Tests the choosing of a screen area as plain geometry, with no window involved. Each test builds
 * an AreaSelection on one fixed screen, feeds it presses, drags, releases and keys, and reads back
 * the rectangle. State carries over from one event to the next: a chip chosen earlier shapes later
 * drawing, and the minimum size is applied on release. Confirming or cancelling ends the
 * selection, after which result() holds the outcome.
 */
#include "ui/recording/area_selection.h"

#include <gtest/gtest.h>

namespace velmo::ui {
namespace {

using Key = AreaSelection::Key;
const Rect kScreen{{0, 0}, {1512, 982}};

Rect r(double x, double y, double w, double h) {
    return {{x, y}, {w, h}};
}
// Chips are 62 × 30, so half of each leads to the middle.
Point chipCentre(const AreaSelection& s, int i) {
    auto c = s.chips()[i];
    return {c.origin.x + 31, c.origin.y + 15};
}

// Reshaping keeps the centre and rounds the edges outwards. For 16:9, 800 wide gives 450 high;
// centred on y 200 it would start at −25, so it moves to 0. For 9:16 the height stops at 982 and
// the width is 552.375; around x 500 that runs from 223.8 to 776.2, which becomes 223 to 777, or
// 554.
TEST(AreaSelection, ChipsReshapeAndConfineTheSelection) {
    struct Case {
        const char* name;
        Rect start;
        std::vector<int> chips;
        Rect expected;
    } cases[] = {
        {"16:9 keeps the width, pushed back on screen",
         r(100, 100, 800, 200),
         {1},
         r(100, 0, 800, 450)},
        {"9:16 next takes the full height", r(100, 100, 800, 200), {1, 4}, r(223, 0, 554, 982)},
        {"free only confines", r(1400, 900, 300, 200), {0}, r(1212, 782, 300, 200)},
        {"16:9 of a narrow selection", r(100, 100, 60, 300), {1}, r(100, 233, 60, 34)},
    };
    for (const auto& c : cases) {
        AreaSelection s(kScreen, c.start);
        for (int chip : c.chips) {
            // Each chip works on the rectangle the previous one left. There is no release here,
            // because it would drop the last case, which is only 34 high.
            s.mouseDown(chipCentre(s, chip), 1);
            EXPECT_EQ(s.chosenChip(), chip) << c.name;
        }
        ASSERT_TRUE(s.rect()) << c.name;
        EXPECT_EQ(*s.rect(), c.expected) << c.name;
    }
    // Releasing over the chip then drops a selection lower than 40.
    AreaSelection s(kScreen, r(100, 100, 60, 300));
    s.mouseDown(chipCentre(s, 1), 1);
    s.mouseUp();
    EXPECT_FALSE(s.rect());
}

TEST(AreaSelection, ChipGeometry) {
    AreaSelection s(kScreen, std::nullopt);
    auto chips = s.chips();
    // The row is centred on 756, half the screen width, and starts 171 to its left. Chips are 70
    // apart, so the one at index 4 is 280 further on.
    EXPECT_EQ(chips[0], r(756 - 171, 40, 62, 30));
    EXPECT_EQ(chips[4], r(756 - 171 + 280, 40, 62, 30));
}

// Both sides must reach 40, so 30 × 200 goes despite its height. With 4:3 the 400 dragged across
// sets a height of 300, measured up from the fixed bottom at 500.
TEST(AreaSelection, DrawingMovingAndTheMinimumSize) {
    struct Case {
        const char* name;
        int chip; // -1: free
        Point from, to;
        std::optional<Rect> expected; // after mouse up
    } cases[] = {
        {"30 × 200 is dropped", -1, {10, 10}, {40, 210}, std::nullopt},
        {"40 × 40 stays", -1, {10, 10}, {50, 50}, r(10, 10, 40, 40)},
        {"dragging up and left", -1, {300, 300}, {100.5, 149.2}, r(100, 149, 200, 151)},
        {"4:3 grows upwards from the origin", 2, {100, 500}, {500, 300}, r(100, 200, 400, 300)},
        {"drawing is not confined", -1, {1400, 900}, {1600, 1000}, r(1400, 900, 200, 100)},
    };
    for (const auto& c : cases) {
        AreaSelection s(kScreen, std::nullopt);
        // The chip is released before drawing starts; with nothing selected yet, it only sets the
        // ratio for the drag.
        if (c.chip >= 0) s.mouseDown(chipCentre(s, c.chip), 1), s.mouseUp();
        s.mouseDown(c.from, 1);
        EXPECT_TRUE(s.drawing()) << c.name;
        s.mouseDragged(c.to);
        s.mouseUp();
        EXPECT_FALSE(s.drawing()) << c.name;
        EXPECT_EQ(s.rect(), c.expected) << c.name;
    }

    // Moving keeps the size and stops at the edges.
    AreaSelection s(kScreen, r(100, 100, 200, 100));
    // A press inside the selection moves it instead of drawing. The drag aims far past the left
    // and bottom edges, so x stops at 0 and y at 982 − 100 = 882.
    s.mouseDown({150, 150}, 1);
    EXPECT_TRUE(s.moving());
    s.mouseDragged({-500, 2000});
    s.mouseUp();
    EXPECT_EQ(s.rect(), r(0, 882, 200, 100));
    // A click outside the selection removes it.
    s.mouseDown({1000, 300}, 1);
    // The press began a new, empty selection, which is below the minimum size and so is dropped on
    // release.
    s.mouseUp();
    EXPECT_FALSE(s.rect());
}

TEST(AreaSelection, KeysAndClicksThatFinish) {
    {
        AreaSelection s(kScreen, r(5, 5, 100, 100));
        // key() returns whether the key was used. An arrow moves by 1, or by 10 when the second
        // argument is true.
        EXPECT_TRUE(s.key(Key::left, false));
        EXPECT_EQ(s.rect(), r(4, 5, 100, 100));
        EXPECT_TRUE(s.key(Key::left, true)); // 10, stopped at the edge
        EXPECT_EQ(s.rect(), r(0, 5, 100, 100));
        EXPECT_TRUE(s.key(Key::down, true));
        EXPECT_TRUE(s.key(Key::right, false));
        EXPECT_EQ(s.rect(), r(1, 15, 100, 100));
        EXPECT_FALSE(s.key(Key::other, false));
        EXPECT_TRUE(s.key(Key::enter, false));
        EXPECT_TRUE(s.done());
        EXPECT_EQ(s.result(), r(1, 15, 100, 100));
        // Delivered once: nothing changes it afterwards.
        EXPECT_FALSE(s.key(Key::escape, false));
        EXPECT_EQ(s.result(), r(1, 15, 100, 100));
    }
    {
        AreaSelection s(kScreen, std::nullopt);
        EXPECT_FALSE(s.key(Key::enter, false)); // nothing to confirm
        EXPECT_FALSE(s.key(Key::up, false));
        EXPECT_FALSE(s.done());
    }
    {
        AreaSelection s(kScreen, r(10.5, 10.5, 100, 100));
        // Escape also finishes, but with no result, even though a rectangle was selected.
        EXPECT_TRUE(s.key(Key::escape, false));
        EXPECT_TRUE(s.done());
        EXPECT_FALSE(s.result());
    }
    {
        // A start rectangle confirmed unchanged comes back as given.
        AreaSelection s(kScreen, r(10.5, 10.5, 100, 100));
        // The second argument is the click count: 2 inside the selection confirms it. The halves
        // survive because nothing has reshaped the rectangle.
        s.mouseDown({50, 50}, 2);
        EXPECT_EQ(s.result(), r(10.5, 10.5, 100, 100));
    }
    {
        // A double-click outside starts a new selection instead.
        AreaSelection s(kScreen, r(10, 10, 100, 100));
        s.mouseDown({500, 500}, 2);
        EXPECT_FALSE(s.done());
        EXPECT_TRUE(s.drawing());
    }
}

TEST(AreaSelection, LabelPillPlacement) {
    Size text{300, 18};
    // Below the selection while it fits, inside once it no longer does.
    AreaSelection below(kScreen, r(100, 100, 400, 200));
    // The pill adds 20 to the text's width and 8 to its height. It is centred on x 300, so it
    // starts at 140, and sits 10 below the selection's bottom at 300.
    EXPECT_EQ(below.labelPill(text), r(140, 310, 320, 26));
    double bottom = 982 - 18 - 18; // bottom + 18 + text height is no longer less than 982
    AreaSelection inside(kScreen, r(100, bottom - 200, 400, 200));
    EXPECT_EQ(inside.labelPill(text).origin.y, bottom - 18 - 18);
    AreaSelection justFits(kScreen, r(100, bottom - 201, 400, 200));
    EXPECT_EQ(justFits.labelPill(text).origin.y, bottom - 1 + 10);
    // Kept 8 pixels from both edges.
    AreaSelection left(kScreen, r(0, 100, 50, 50));
    // Centred on x 25, the pill would start at −135.
    EXPECT_EQ(left.labelPill(text).origin.x, 8);
    AreaSelection right(kScreen, r(1462, 100, 50, 50));
    // The pill is 320 wide, so starting at 1184 it ends at 1504, 8 short of the edge.
    EXPECT_EQ(right.labelPill(text).origin.x, 1512 - 300 - 28);
}

} // namespace
} // namespace velmo::ui
