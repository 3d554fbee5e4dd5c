/*
 * Checks how a recording's time is laid out on the finished timeline once cuts, speed changes,
 * freezes and the opening and closing cards are applied. Each test builds a TimeMap from the
 * duration, those three lists and the two card lengths, then compares its pieces and what follows
 * from them: seams, joins, silent and quiet ranges. output turns a recording time into a finished
 * one and source goes the other way. Small makers fill in the edits, and the tests share no state.
 */
#include "model/time_map.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmo {
namespace {

using Piece = TimeMap::Piece;

Cut cut(double start, double end) {
    Cut c;
    c.start = start;
    c.end = end;
    return c;
}

Speed speed(double start, double end, double rate, bool mute = false) {
    Speed s;
    s.start = start;
    s.end = end;
    s.rate = rate;
    s.mute = mute;
    return s;
}

Freeze freeze(double at, double duration) {
    Freeze f;
    f.at = at;
    f.duration = duration;
    return f;
}

void expectPieces(const TimeMap& map, const std::vector<Piece>& expected) {
    // Must be fatal, as the loop indexes both lists by the same i. It leaves only this helper; the
    // calling test carries on.
    ASSERT_EQ(map.pieces().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& p = map.pieces()[i];
        // Positions are sums and quotients of doubles, so they are compared with a tolerance;
        // muted is exact.
        EXPECT_NEAR(p.src, expected[i].src, 1e-9);
        EXPECT_NEAR(p.srcLen, expected[i].srcLen, 1e-9);
        EXPECT_NEAR(p.out, expected[i].out, 1e-9);
        EXPECT_NEAR(p.outLen, expected[i].outLen, 1e-9);
        EXPECT_EQ(p.muted, expected[i].muted);
    }
}

// The limit applies to what is kept, not to the cuts: a cut of 0.03 still counts, while a kept
// stretch of 0.05 or less disappears. Cuts 2-3 and 3.04-5 leave 0.04 between them, so 0-2 and 5-10
// remain. Cuts 6-8 and 1-7 unite to 1-8 whatever their order.
TEST(KeptRanges, DropShortStretchesAndUniteOverlaps) {
    struct Case {
        const char* name;
        std::vector<Cut> cuts;
        double duration;
        std::vector<TimeRange> kept;
    };
    const Case cases[] = {
        {"no cuts", {}, 10, {{0, 10}}},
        {"short gap between cuts dropped", {cut(2, 3), cut(3.04, 5)}, 10, {{0, 2}, {5, 10}}},
        {"exactly 0.05 dropped", {cut(2, 3), cut(3.05, 5)}, 10, {{0, 2}, {5, 10}}},
        {"cut near the start", {cut(0, 0.03)}, 10, {{0.03, 10}}},
        {"short head dropped", {cut(0.04, 1)}, 10, {{1, 10}}},
        {"unsorted overlapping", {cut(6, 8), cut(1, 7)}, 10, {{0, 1}, {8, 10}}},
        {"whole recording", {cut(0, 10)}, 10, {}},
        {"tiny recording", {}, 0.05, {}},
        {"negative duration", {}, -3, {}},
        {"duration not a number", {}, std::nan(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kept(c.cuts, c.duration), c.kept);
    }
}

TEST(TimeMap, PlainRecordingIsTheIdentity) {
    TimeMap map(10, {}, {}, {}, 0, 0);
    expectPieces(map, {{0, 10, 0, 10, false}});
    for (double t : {0.0, 2.5, 9.99}) {
        EXPECT_DOUBLE_EQ(map.output(t), t);
        EXPECT_DOUBLE_EQ(map.source(t), t);
    }
    // Times outside the recording are clamped to its ends, in both directions.
    EXPECT_EQ(map.output(12), 10);
    EXPECT_EQ(map.source(-1), 0);
    EXPECT_EQ(map.joins(), (std::vector<double>{0, 10}));
    EXPECT_TRUE(map.seams().empty());
    EXPECT_TRUE(map.silent().empty());
    EXPECT_EQ(map.length(), 10);
}

TEST(TimeMap, NothingKeptGivesAnEmptyMap) {
    // The cards are ignored then: they frame what is kept.
    for (const TimeMap& map :
         {TimeMap(0.05, {}, {}, {}, 0, 0), TimeMap(10, {cut(0, 10)}, {}, {}, 0, 0),
          TimeMap(0.05, {}, {}, {}, 3, 2), TimeMap(10, {cut(0, 10)}, {}, {}, 3, 2),
          TimeMap(10, {cut(0, 10)}, {}, {}, 0, 2)}) {
        EXPECT_TRUE(map.pieces().empty());
        EXPECT_EQ(map.output(4), 0);
        // Without pieces there is nothing to look up: output gives 0 and source returns its
        // argument unchanged.
        EXPECT_EQ(map.source(4.5), 4.5);
        EXPECT_EQ(map.joins(), (std::vector<double>{0, 0}));
        EXPECT_EQ(map.length(), 0);
    }
}

TEST(TimeMap, CutsMakeSeamsAndJoins) {
    TimeMap map(10, {cut(2, 3), cut(3.04, 5)}, {}, {}, 0, 0);
    // A piece reads as source start, source length, finished start, finished length, muted. The
    // second plays 5-10 from finished time 2.
    expectPieces(map, {{0, 2, 0, 2, false}, {5, 5, 2, 5, false}});
    ASSERT_EQ(map.seams().size(), 1u);
    // A seam holds the finished time, then the source time before and after the jump.
    EXPECT_EQ(map.seams()[0], (TimeMap::Seam{2, 2, 5}));
    // Both ends of the timeline come first, then the seams, so the list is not sorted.
    EXPECT_EQ(map.joins(), (std::vector<double>{0, 7, 2}));
    // A moment inside the cut lands on the first frame after it.
    EXPECT_EQ(map.output(4), 2);
    // At a seam the later piece is chosen.
    EXPECT_EQ(map.source(2), 5);
}

TEST(TimeMap, SpeedChangesStretchWithoutJumps) {
    TimeMap map(10, {}, {speed(2, 4, 2)}, {}, 0, 0);
    // Two seconds at rate 2 last one, so everything behind them moves up by one and 10 becomes 9.
    // The source runs on unbroken across the pieces, hence no seams.
    expectPieces(map, {{0, 2, 0, 2, false}, {2, 2, 2, 1, false}, {4, 6, 3, 6, false}});
    EXPECT_EQ(map.length(), 9);
    EXPECT_DOUBLE_EQ(map.output(3), 2.5);
    EXPECT_DOUBLE_EQ(map.source(2.5), 3);
    EXPECT_TRUE(map.seams().empty());
    EXPECT_EQ(map.joins(), (std::vector<double>{0, 9}));
}

TEST(TimeMap, SlowRatesAreClampedToATenth) {
    for (double rate : {0.0, -2.0, std::nan(""), 0.05}) {
        SCOPED_TRACE(rate);
        TimeMap map(10, {}, {speed(2, 4, rate, true)}, {}, 0, 0);
        ASSERT_EQ(map.pieces().size(), 3u);
        // Each of these rates becomes 0.1, and 2 / 0.1 = 20, which puts the silence at 2-22.
        EXPECT_DOUBLE_EQ(map.pieces()[1].outLen, 20);
        EXPECT_TRUE(map.pieces()[1].muted);
        EXPECT_EQ(map.silent(), (std::vector<TimeRange>{{2, 22}}));
    }
}

TEST(TimeMap, OverlappingSpeedsFirstInListDecides) {
    TimeMap map(10, {}, {speed(2, 6, 2, true), speed(4, 8, 4)}, {}, 0, 0);
    // Sub-ranges 2-4 and 4-6 are covered by the first, 6-8 only by the second.
    expectPieces(map, {{0, 2, 0, 2, false},
                       {2, 2, 2, 1, true},
                       {4, 2, 3, 1, true},
                       {6, 2, 4, 0.5, false},
                       {8, 2, 4.5, 2, false}});
}

TEST(TimeMap, FreezeHoldsComeBeforeThePlayingPiece) {
    TimeMap map(10, {}, {}, {freeze(4, 2)}, 0, 0);
    // A hold has no source length but does take finished time, and it is muted.
    expectPieces(map, {{0, 4, 0, 4, false}, {4, 0, 4, 2, true}, {4, 6, 6, 6, false}});
    // The frozen moment itself maps to the start of its hold; anything later is shifted by the
    // whole hold, so 4.5 gives 6.5.
    EXPECT_EQ(map.output(4), 4);
    EXPECT_EQ(map.output(4.5), 6.5);
    EXPECT_EQ(map.source(5), 4);
    EXPECT_EQ(map.silent(), (std::vector<TimeRange>{{4, 6}}));
    EXPECT_TRUE(map.seams().empty());
}

TEST(TimeMap, WhichFreezesHold) {
    struct Case {
        const char* name;
        std::vector<Freeze> freezes;
        std::size_t holds;
    };
    const Case cases[] = {
        {"two at one moment", {freeze(4, 1), freeze(4, 2)}, 2},
        {"zero duration", {freeze(4, 0)}, 0},
        {"inside a cut", {freeze(6, 1)}, 0},
        {"at the end of a kept range", {freeze(5, 1)}, 0},
        {"at the start of a kept range", {freeze(7, 1)}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps 0-5 and 7-10. A freeze belongs to a range that includes its start but not its end,
        // so 7 holds and 5 doesn't. With no cards, each piece without source length is a freeze.
        TimeMap map(10, {cut(5, 7)}, {}, c.freezes, 0, 0);
        std::size_t holds = 0;
        for (const auto& p : map.pieces())
            holds += p.srcLen == 0;
        EXPECT_EQ(holds, c.holds);
    }
    // Two holds at one moment keep list order.
    TimeMap two(10, {}, {}, {freeze(4, 1), freeze(4, 2)}, 0, 0);
    EXPECT_EQ(two.pieces()[1].outLen, 1);
    EXPECT_EQ(two.pieces()[2].outLen, 2);
}

TEST(TimeMap, FreezeAfterACutPutsTheJumpAfterItsHold) {
    TimeMap map(10, {cut(2, 5)}, {}, {freeze(5, 1)}, 0, 0);
    expectPieces(map, {{0, 2, 0, 2, false}, {5, 0, 2, 1, true}, {5, 5, 3, 5, false}});
    // The hold already shows the frame at 5, but the seam sits at 2 + 1 = 3, where playing
    // resumes.
    EXPECT_EQ(map.seams(), (std::vector<TimeMap::Seam>{{3, 2, 5}}));
    EXPECT_EQ(map.joins(), (std::vector<double>{0, 8, 3}));
}

TEST(TimeMap, CardHolds) {
    TimeMap map(10, {}, {}, {}, 3, 2);
    // The closing card holds a moment a thirtieth of a second before the end, not the end itself.
    expectPieces(map, {{0, 0, 0, 3, true}, {0, 10, 3, 10, false}, {10 - 1.0 / 30, 0, 13, 2, true}});
    EXPECT_EQ(map.length(), 15);
    EXPECT_EQ(map.source(1), 0);
    EXPECT_DOUBLE_EQ(map.source(14), 10 - 1.0 / 30);
    EXPECT_EQ(map.joins(), (std::vector<double>{0, 15}));
    // Unlike a freeze at 0, the opening card is skipped: time 0 maps to where playing starts. Past
    // the end, output includes the closing card.
    EXPECT_EQ(map.output(0), 3);
    EXPECT_EQ(map.output(11), 15);
}

TEST(TimeMap, QuietRangesMergeJoinsAndSilence) {
    TimeMap map(10, {cut(2, 3)}, {}, {freeze(6, 1)}, 0, 0);
    // joins 0, 10, 2; silent 5...6; fade 0.3 merges within 0.6
    EXPECT_EQ(map.quiet(0.3), (std::vector<TimeRange>{{0, 0}, {2, 2}, {5, 6}, {10, 10}}));
    // The limit is twice the fade, here 3. The gaps 0-2 and 2-5 are within it, equality included;
    // 6-10 is 4 long and stays open.
    EXPECT_EQ(map.quiet(1.5), (std::vector<TimeRange>{{0, 6}, {10, 10}}));
}

TEST(TimeMap, Merge) {
    std::vector<TimeRange> ranges{{1, 2}, {2.3, 3}, {0, 0.5}};
    EXPECT_EQ(TimeMap::merge(ranges, 0.3), (std::vector<TimeRange>{{0, 0.5}, {1, 3}}));
    EXPECT_EQ(TimeMap::merge(ranges, 0.2), (std::vector<TimeRange>{{0, 0.5}, {1, 2}, {2.3, 3}}));
    // A range inside another must not shorten it: the end stays 5.
    EXPECT_EQ(TimeMap::merge({{0, 5}, {1, 2}}, 0), (std::vector<TimeRange>{{0, 5}}));
}

TEST(TimeMap, PiecesTileTheFinishedTimeline) {
    // Mixes every kind of edit. The times sampled at the end lie outside the cuts and off the
    // freeze moments, since a time inside a cut can't be mapped back to itself.
    TimeMap map(30, {cut(3, 4), cut(10, 12.5)}, {speed(1, 5, 3), speed(14, 20, 0.5, true)},
                {freeze(2, 1), freeze(13, 0.5), freeze(13, 0.25)}, 2, 1.5);
    double t = 0;
    double lastSrc = -1;
    for (const auto& p : map.pieces()) {
        EXPECT_NEAR(p.out, t, 1e-12);
        t += p.outLen;
        // Holds are left out of the order check, which concerns playing pieces; lastSrc starts at
        // -1 so that a piece at 0 passes.
        if (p.srcLen == 0) {
            EXPECT_TRUE(p.muted);
        } else {
            EXPECT_GE(p.src, lastSrc);
            lastSrc = p.src;
        }
    }
    EXPECT_NEAR(map.length(), t, 1e-12);
    // output and source invert each other on playing pieces.
    for (double s : {0.5, 2.5, 6.0, 13.5, 17.0, 25.0})
        EXPECT_NEAR(map.source(map.output(s)), s, 1e-9) << s;
}

} // namespace
} // namespace velmo
