/*
 * Checks a cursor path that holds parallel lists with one entry per 1/60 s of a recording. The
 * tests build small recordings by hand, construct a CursorPath with a smoothing amount and compare
 * single entries with values worked out from that step. Very low smoothing gives a raw mode that
 * reads the pointer slightly ahead of time, while higher smoothing lets a spring follow it. The
 * later tests cover the lists for rest, coming movement and shape, then reading the path by time.
 */
#include "model/cursor_path.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace velmo {
namespace {

// Without a shape the sample says nothing about it, which is not the same as shape 0: such a
// sample leaves the previous shape in force.
CursorSample sample(double t, double x, double y, std::optional<int> shape = std::nullopt) {
    CursorSample s;
    s.t = t;
    s.x = x;
    s.y = y;
    s.s = shape;
    return s;
}

Recording recording(double duration, std::vector<CursorSample> cursor,
                    std::vector<Click> clicks = {}) {
    Recording r;
    r.duration = duration;
    r.cursor = std::move(cursor);
    r.clicks = std::move(clicks);
    return r;
}

const double kInf = std::numeric_limits<double>::infinity();

TEST(CursorPath, SpringRateFollowsSmoothing) {
    // The pointer jumps from 0 to 1 at once; the first step of a spring of rate k moves the
    // drawn cursor k^2 / 3600 of the way.
    Recording r = recording(1, {sample(0, 0, 0), sample(0.0001, 1, 0)});
    struct Case {
        double smoothing;
        double rate;
    };
    // The rates follow 60 - 48 * smoothing, with smoothing capped at 1: 0.5 gives 36 and a first
    // step of 1296 / 3600 = 0.36, while 3 gives 12 just as 1 does. NaN gets rate 60, so the first
    // entry is already at 1.
    for (const Case& c : {Case{0.5, 36}, Case{1, 12}, Case{3, 12}, Case{0.2, 50.4}, Case{0.8, 21.6},
                          Case{0.02, 59.04}, Case{std::nan(""), 60}}) {
        SCOPED_TRACE(c.smoothing);
        CursorPath path(r, c.smoothing);
        EXPECT_NEAR(path.xs[0], c.rate * c.rate / 3600, 1e-12);
    }
}

TEST(CursorPath, RawModeShowsThePointerAhead) {
    // The pointer moves steadily right: x = t / 2.
    Recording r = recording(2, {sample(0, 0, 0.5), sample(2, 1, 0.5)});
    struct Case {
        double smoothing;
        double lead;
    };
    // The lead is 2 / rate: 2 / 60 s at smoothing 0 and 2 / 59.52 s at 0.01, which still counts as
    // raw. Negative smoothing acts like 0.
    for (const Case& c : {Case{0, 1.0 / 30}, Case{0.01, 2 / 59.52}, Case{-1, 1.0 / 30}}) {
        SCOPED_TRACE(c.smoothing);
        CursorPath path(r, c.smoothing);
        for (std::size_t i : {0u, 30u, 100u}) {
            double a = static_cast<double>(i) / 60;
            EXPECT_NEAR(path.xs[i], std::min((a + c.lead) / 2, 1.0), 1e-12);
        }
    }
}

TEST(CursorPath, ClicksPullTheCursor) {
    Recording r = recording(2, {sample(0, 0, 0)}, {Click{1, 1, 1}});
    // Raw: on the click point during the 0.3 s before it, and only then.
    CursorPath raw(r, 0);
    EXPECT_EQ(raw.xs[42], 0); // 0.7 s: 0.3 s before
    EXPECT_EQ(raw.xs[43], 1); // 0.7167 s
    // The pull goes by the entry's own time, not by the time read ahead. Otherwise this entry,
    // which reads the pointer 1/30 s later, would already be past the click.
    EXPECT_EQ(raw.xs[60], 1); // at the click
    EXPECT_EQ(raw.xs[61], 0); // after it
    // Smoothed: the pull steps at least at rate 34.
    struct Case {
        double smoothing;
        double rate;
    };
    Recording early = recording(2, {sample(0, 0, 0)}, {Click{0.1, 1, 0}});
    // Smoothing 0.8 alone would give rate 21.6, so the click raises it to 34; 0.2 already gives
    // 50.4 and keeps it. The click at 0.1 s puts entry 0 inside the pull.
    for (const Case& c : {Case{0.8, 34}, Case{0.2, 50.4}}) {
        CursorPath path(early, c.smoothing);
        EXPECT_NEAR(path.xs[0], c.rate * c.rate / 3600, 1e-12) << c.smoothing;
    }
}

TEST(CursorPath, LengthsAndEmptyPaths) {
    struct Case {
        double duration;
        bool samples;
        std::size_t n;
    };
    // The length is duration * 60 + 2, so 2 s gives 122. Negative and NaN durations count as 0,
    // huge ones stop at 12 hours, and without samples the lists stay empty.
    for (const Case& c :
         {Case{2, true, 122}, Case{5, false, 0}, Case{-1, true, 2}, Case{std::nan(""), true, 2},
          Case{1e12, true, static_cast<std::size_t>(12 * 3600 * 60) + 2}}) {
        SCOPED_TRACE(c.duration);
        Recording r = recording(c.duration, c.samples ? std::vector{sample(0, 0.5, 0.5)}
                                                      : std::vector<CursorSample>{});
        CursorPath path(r, 0.5);
        EXPECT_EQ(path.xs.size(), c.n);
        EXPECT_EQ(path.ys.size(), c.n);
        EXPECT_EQ(path.shapes.size(), c.n);
        EXPECT_EQ(path.still.size(), c.n);
        EXPECT_EQ(path.ahead.size(), c.n);
    }
    CursorPath empty;
    // An empty path has no last entry to clamp to, so it answers with the middle of the picture
    // and index 0.
    EXPECT_EQ(empty.position(1), (Point{0.5, 0.5}));
    EXPECT_EQ(empty.index(1), 0u);
}

TEST(CursorPath, StillAndAhead) {
    CursorPath resting(recording(1, {sample(0, 0.3, 0.3)}), 0.5);
    for (std::size_t i = 0; i < resting.still.size(); ++i) {
        EXPECT_DOUBLE_EQ(resting.still[i], static_cast<double>(i) / 60);
        EXPECT_EQ(resting.ahead[i], kInf);
    }
    // The pointer moves only at entry 10.
    CursorPath once(recording(1, {sample(0, 0.3, 0.3), sample(9.5 / 60, 0.3, 0.3),
                                  sample(10.0 / 60, 0.6, 0.3)}),
                    0.5);
    // The sample at 9.5 / 60 holds the pointer until just before entry 10; without it the move
    // would be spread over the entries before. Rest is measured on the pointer, not on the
    // smoothed cursor, which would still be catching up at entry 15.
    EXPECT_EQ(once.still[10], 0);
    EXPECT_DOUBLE_EQ(once.still[9], 9.0 / 60);
    EXPECT_NEAR(once.still[15], 5.0 / 60, 1e-12);
    EXPECT_NEAR(once.ahead[0], 10.0 / 60, 1e-12);
    EXPECT_NEAR(once.ahead[9], 1.0 / 60, 1e-12);
    for (std::size_t i = 10; i < once.ahead.size(); ++i)
        EXPECT_EQ(once.ahead[i], kInf);
}

TEST(CursorPath, ShapesInForce) {
    CursorPath path(recording(1, {sample(0, 0, 0), sample(0.1, 0, 0, 2), sample(0.2, 0, 0),
                                  sample(0.5, 0, 0, 1)}),
                    0.5);
    EXPECT_EQ(path.shapes[0], 0);
    EXPECT_EQ(path.shapes[5], 0);  // 0.0833 s
    EXPECT_EQ(path.shapes[6], 2);  // 0.1 s
    EXPECT_EQ(path.shapes[29], 2); // 0.483 s
    EXPECT_EQ(path.shapes[30], 1);
    EXPECT_EQ(path.shapes.back(), 1);
}

TEST(CursorPath, Reading) {
    CursorPath path(recording(2, {sample(0, 0, 0), sample(2, 1, 1)}), 0);
    const std::size_t n = path.xs.size();
    // Times round to the nearest entry, and 1/120 s, halfway between 0 and 1, goes up. NaN must be
    // caught before it is turned into an index.
    EXPECT_EQ(path.index(1.0 / 120), 1u);
    EXPECT_EQ(path.index(-5), 0u);
    EXPECT_EQ(path.index(99), n - 1);
    EXPECT_EQ(path.index(std::nan("")), 0u);
    EXPECT_EQ(path.position(-1), (Point{path.xs[0], path.ys[0]}));
    EXPECT_EQ(path.position(99), (Point{path.xs[n - 1], path.ys[n - 1]}));
    EXPECT_DOUBLE_EQ(path.position(0.5 / 60).x, (path.xs[0] + path.xs[1]) / 2);
}

} // namespace
} // namespace velmo
