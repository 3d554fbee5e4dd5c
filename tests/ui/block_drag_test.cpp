// Moving and trimming blocks and freezes: neighbours, snapping, minimum lengths, clamps.

#include "ui/timeline/block_drag.h"

#include <gtest/gtest.h>

namespace velmo::ui::timeline {
namespace {

using Kind = SegmentLane::Kind;

Zoom zoomAt(double start, double end) {
    Zoom z;
    z.start = start;
    z.end = end;
    return z;
}

TEST(BlockDrag, SnapsWithinSevenPoints) {
    const std::vector<double> snaps{0, 30, 12};
    struct Case {
        double x, pps, to;
    } cases[] = {
        {12.13, 50, 12},                     // 0.14 s at 50 pt/s is 7 points
        {12.15, 50, 12.15},                  // beyond
        {11.87, 50, 12},    {0.1, 100, 0.1}, // 10 points away
        {29.95, 100, 30},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(snapTime(c.x, snaps, c.pps), c.to) << c.x;
    EXPECT_DOUBLE_EQ(snapTime(5, {}, 50), 5) << "Ctrl held: no candidates";
    EXPECT_DOUBLE_EQ(snapTime(5, {4.9, 5.1}, 50), 4.9) << "a tie goes to the earlier candidate";
}

TEST(BlockDrag, MovesAndTrimsWithinNeighbours) {
    // A zoom 10…13 between others ending at 4 and starting at 20, in a 60-second take, at
    // 50 pt/s; snapping only to the far ends so that the limits show.
    const DragBounds b{4, 20};
    const std::vector<double> far{0, 60};
    struct Case {
        DragMode mode;
        double dt;
        std::pair<double, double> range;
    } cases[] = {
        {DragMode::body, 2, {12, 15}},         // 100 points right at 50 pt/s
        {DragMode::body, 9, {17, 20}},         // stops with its end on the next start
        {DragMode::body, -9, {4, 7}},          // stops on the previous end
        {DragMode::leftHandle, 5, {12.5, 13}}, // 0.5 s before the end at most
        {DragMode::leftHandle, -8, {4, 13}},
        {DragMode::rightHandle, 20, {10, 20}}, // stops on the next start
        {DragMode::rightHandle, -5, {10, 10.5}},
    };
    for (const auto& c : cases) {
        const auto r = dragRange(c.mode, 10, 13, c.dt, b, far, 50);
        EXPECT_NEAR(r.first, c.range.first, 1e-9) << int(c.mode) << " " << c.dt;
        EXPECT_NEAR(r.second, c.range.second, 1e-9) << int(c.mode) << " " << c.dt;
    }
}

TEST(BlockDrag, BodySnapsByStartElseByEnd) {
    const DragBounds b{0, 60};
    // Start within 0.14 s of the playhead at 12: it lands there.
    auto r = dragRange(DragMode::body, 10, 13, 2.1, b, {0, 60, 12}, 50);
    EXPECT_DOUBLE_EQ(r.first, 12);
    // Ctrl held (no candidates): it does not.
    r = dragRange(DragMode::body, 10, 13, 2.1, b, {}, 50);
    EXPECT_DOUBLE_EQ(r.first, 12.1);
    // The start is near nothing, the end comes within 7 points of an edge at 20: the end snaps
    // and the start follows.
    r = dragRange(DragMode::body, 10, 13, 6.9, b, {0, 60, 20}, 50);
    EXPECT_DOUBLE_EQ(r.second, 20);
    EXPECT_DOUBLE_EQ(r.first, 17);
}

TEST(BlockDrag, ShortItemsNeverTrimPastTheirNeighbour) {
    // A 0.2 s caption at 0…0.2 and another at 3…3.2 after one ending at 3.
    const std::vector<double> none;
    auto r = dragRange(DragMode::leftHandle, 0, 0.2, 0.5, DragBounds{0, 10}, none, 50);
    EXPECT_DOUBLE_EQ(r.first, 0) << "the start keeps at least 0 instead of 0.2 − 0.5";
    EXPECT_DOUBLE_EQ(r.second, 0.2);
    r = dragRange(DragMode::leftHandle, 3, 3.2, 1, DragBounds{3, 10}, none, 50);
    EXPECT_DOUBLE_EQ(r.first, 3) << "never before the previous end";
    r = dragRange(DragMode::leftHandle, 3, 3.2, -1, DragBounds{3, 10}, none, 50);
    EXPECT_DOUBLE_EQ(r.first, 3);
    r = dragRange(DragMode::rightHandle, 3, 3.2, -1, DragBounds{3, 10}, none, 50);
    EXPECT_DOUBLE_EQ(r.second, 3.2) << "its own length is its minimum";
}

TEST(BlockDrag, NeighboursAreOtherItemsByIdentity) {
    Edit e;
    e.zooms = {zoomAt(1, 4), zoomAt(10, 13), zoomAt(20, 22)};
    const Uuid id = e.zooms[1].id;
    EXPECT_EQ(dragBounds(e, Kind::zoom, id, 10, 13, 60), (DragBounds{4, 20}));
    EXPECT_EQ(dragBounds(e, Kind::zoom, Uuid::random(), 30, 40, 60), (DragBounds{22, 60}));
    EXPECT_EQ(dragBounds(e, Kind::cut, id, 10, 13, 60), (DragBounds{0, 60})) << "other kinds";

    // The dragged item, already moved in the live edit, is not its own neighbour.
    e.zooms[1].start = 5;
    e.zooms[1].end = 8;
    EXPECT_EQ(dragBounds(e, Kind::zoom, id, 10, 13, 60), (DragBounds{4, 20}));

    // A zero-length twin at the same place is another item: it bounds the drag.
    Edit twins;
    twins.zooms = {zoomAt(5, 5), zoomAt(5, 5)};
    EXPECT_EQ(dragBounds(twins, Kind::zoom, twins.zooms[0].id, 5, 5, 60), (DragBounds{5, 5}));
}

TEST(BlockDrag, WritesTheFirstItemWithTheId) {
    Edit e;
    e.captions = {Caption{}, Caption{}};
    e.captions[1].id = e.captions[0].id;
    EXPECT_TRUE(setItemRange(e, Kind::caption, e.captions[0].id, 2, 3));
    EXPECT_DOUBLE_EQ(e.captions[0].start, 2);
    EXPECT_DOUBLE_EQ(e.captions[1].start, 0);
    EXPECT_FALSE(setItemRange(e, Kind::zoom, e.captions[0].id, 2, 3));
}

TEST(BlockDrag, FreezeTimesStayInsideTheTake) {
    struct Case {
        double origin, dt, duration, at;
    } cases[] = {
        {5, 2.5, 30, 7.5},   // 50 points at 20 pt/s
        {5, -10, 30, 0},     // stops at the start
        {5, 100, 30, 29.95}, // stops 0.05 s before the end
        {0, 1, 0.03, 0},     // a take shorter than 0.05 s: 0, never below
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(freezeDragTime(c.origin, c.dt, c.duration), c.at) << c.dt;

    Edit e;
    e.freezes = {Freeze{}, Freeze{}};
    e.freezes[1].id = e.freezes[0].id;
    EXPECT_TRUE(setFreezeTime(e, e.freezes[0].id, 4));
    EXPECT_DOUBLE_EQ(e.freezes[1].at, 4) << "every freeze with the id moves";
}

TEST(BlockDrag, ClickSeeksIntoTheBlock) {
    struct Case {
        Kind kind;
        double start, end, playhead;
        std::optional<double> seek;
    } cases[] = {
        {Kind::zoom, 10, 13, 20, 10.9},
        {Kind::zoom, 10, 13, 11, std::nullopt},
        {Kind::zoom, 10, 11, 2, 10.5},
        {Kind::cut, 10, 13, 20, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto seek = blockClickSeek(c.kind, c.start, c.end, c.playhead);
        ASSERT_EQ(seek.has_value(), c.seek.has_value());
        if (seek) {
            EXPECT_DOUBLE_EQ(*seek, *c.seek);
        }
    }
}

} // namespace
} // namespace velmo::ui::timeline
