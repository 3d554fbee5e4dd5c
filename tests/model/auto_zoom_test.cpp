/*
 * Checks how clicks, screen activity and cursor samples turn into automatic zooms and into a focus
 * point over time. Small builders make the inputs from a few numbers, and the tests hand them to
 * the static functions of AutoZoom and read focus tracks back through `at`. The expected times and
 * scales are literal numbers, so a changed lead, tail, merge rule or limit shows up as a wrong
 * value. The tests share no state, and SCOPED_TRACE names the failing row in the table tests.
 */
#include "model/auto_zoom.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmo {
namespace {

CursorSample sample(double t, double x, double y) {
    CursorSample s;
    s.t = t;
    s.x = x;
    s.y = y;
    return s;
}

Click click(double t, double x = 0.5, double y = 0.5) {
    return Click{t, x, y};
}

// A useful activity box of the given size around a centre.
Activity activity(double t, double cx, double cy, double w = 0.1, double h = 0.1, double a = 0.01) {
    // The centre and size become two corners, while `a` is passed on as given and not computed
    // from w and h. A box of 0.9 by 0.9 therefore still carries 0.01 unless the caller says
    // otherwise.
    return Activity{t, cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, a};
}

Recording recording(double duration) {
    Recording r;
    r.duration = duration;
    return r;
}

TEST(AutoZoomCursor, Interpolates) {
    std::vector<CursorSample> samples{sample(1, 0, 0), sample(2, 1, 1)};
    struct Case {
        double t;
        Point p;
    };
    // Between two samples the position is linear: 1.25 s is a quarter of the way from (0, 0) to
    // (1, 1). Times 0 and 5 lie outside the samples and hold the nearest one.
    for (const Case& c :
         {Case{1.5, {0.5, 0.5}}, Case{0, {0, 0}}, Case{5, {1, 1}}, Case{1.25, {0.25, 0.25}}}) {
        auto p = AutoZoom::cursor(samples, c.t);
        ASSERT_TRUE(p);
        EXPECT_DOUBLE_EQ(p->x, c.p.x);
        EXPECT_DOUBLE_EQ(p->y, c.p.y);
    }
    // Without samples there is no position at all, and the caller has to handle the empty result.
    EXPECT_FALSE(AutoZoom::cursor({}, 1));
    // Samples at one time do not divide by zero.
    std::vector<CursorSample> same{sample(0, 0, 0), sample(1, 0.2, 0.2), sample(1, 0.4, 0.4),
                                   sample(3, 1, 1)};
    auto p = AutoZoom::cursor(same, 1);
    ASSERT_TRUE(p);
    EXPECT_TRUE(std::isfinite(p->x));
}

TEST(FocusTrack, WithoutInputHoldsTheCentre) {
    FocusTrack track = AutoZoom::track(recording(10));
    // 60 entries a second for 10 s, plus two, make 602.
    ASSERT_EQ(track.xs.size(), 602u);
    ASSERT_EQ(track.ys.size(), 602u);
    for (std::size_t i = 0; i < track.xs.size(); ++i) {
        EXPECT_EQ(track.xs[i], 0.5);
        EXPECT_EQ(track.ys[i], 0.5);
    }
    // Each track gets a fresh id, even when the recording is the same, so ids cannot be used to
    // compare contents.
    EXPECT_NE(AutoZoom::track(recording(10)).id, track.id);
}

TEST(FocusTrack, LengthsStayBounded) {
    struct Case {
        double duration;
        std::size_t n;
    };
    // Zero, negative and NaN durations still leave two entries, and 2.5 s gives 150 + 2. The
    // length stops growing at 12 hours, so an absurd duration cannot ask for unbounded memory.
    for (const Case& c : {Case{0, 2}, Case{-4, 2}, Case{std::nan(""), 2}, Case{2.5, 152},
                          Case{1e12, static_cast<std::size_t>(12 * 3600 * 60) + 2}}) {
        SCOPED_TRACE(c.duration);
        Recording r = recording(c.duration);
        r.cursor = {sample(0, 0.1, 0.1)};
        EXPECT_EQ(AutoZoom::track(r).xs.size(), c.n);
    }
}

TEST(FocusTrack, Reading) {
    FocusTrack empty;
    EXPECT_EQ(empty.at(3), (Point{0.5, 0.5}));
    FocusTrack t;
    t.xs = {0, 1, 2};
    t.ys = {0, 0.5, 1};
    // Times outside the track hold its first or last entry, and NaN reads as the start. Half of
    // 1/60 s falls midway between entries 0 and 1, hence (0.5, 0.25).
    EXPECT_EQ(t.at(-1), (Point{0, 0}));
    EXPECT_EQ(t.at(0.5 / 60), (Point{0.5, 0.25}));
    EXPECT_EQ(t.at(100), (Point{2, 1}));
    EXPECT_EQ(t.at(std::nan("")), (Point{0, 0}));
}

TEST(FocusTrack, FollowsTheCursorAndActivityWhileItRests) {
    Recording r = recording(10);
    // The cursor moves to (0.2, 0.2) by 1 s and rests there; the screen changes at (0.8, 0.7)
    // from 4 s to 6 s; the cursor moves again at 7 s.
    r.cursor = {sample(0, 0.5, 0.5), sample(1, 0.2, 0.2), sample(7, 0.2, 0.2),
                sample(7.5, 0.3, 0.3)};
    for (double t = 4; t <= 6; t += 0.1)
        r.activity.push_back(activity(t, 0.8, 0.7));
    r.activity.push_back(activity(5, 0.5, 0.5, 0.9, 0.9)); // whole-screen change: not useful

    FocusTrack track = AutoZoom::track(r);
    // On the resting cursor until the activity is 0.5 s away, then on the activity.
    EXPECT_NEAR(track.at(3.4).x, 0.2, 1e-3);
    EXPECT_NEAR(track.at(3.4).y, 0.2, 1e-3);
    // At 6.2 s the cursor still rests and the last change is about 0.2 s old, so the activity
    // keeps the focus. By 9.9 s the cursor has moved and the activity is long over, so its last
    // position, (0.3, 0.3), leads.
    EXPECT_NEAR(track.at(6.2).x, 0.8, 1e-2);
    EXPECT_NEAR(track.at(6.2).y, 0.7, 1e-2);
    EXPECT_NEAR(track.at(9.9).x, 0.3, 1e-2);
}

TEST(FocusTrack, WithoutCursorAnyActivityLeads) {
    Recording r = recording(5);
    r.activity = {activity(3, 0.7, 0.3)};
    FocusTrack track = AutoZoom::track(r);
    EXPECT_EQ(track.xs.front(), 0.7); // starts on the first useful activity
    EXPECT_NEAR(track.at(2).x, 0.7, 1e-9);
    EXPECT_NEAR(track.at(2).y, 0.3, 1e-9);
}

TEST(AutoZoomZooms, FromClicksAndActivity) {
    struct Expected {
        double start, end, scale;
    };
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        std::vector<Activity> activity;
        // The order is left, right, top, bottom, so {0.1, 0, 0, 0} is a margin on the left only.
        Insets margins;
        std::vector<Expected> zooms;
        double duration = 30;
    };
    // A zoom runs from 0.5 s before the first event of its cluster to 1.2 s after the last: a
    // click at 2 gives 1.5 to 3.2, activity at 2 and 2.5 gives 1.5 to 3.7. Wider activity gets a
    // weaker zoom: 2.2 at 0.25, 1.8 at 0.3, 1.5 at 0.5. One lone activity makes no zoom, though
    // one click does. A click at 9.6 in a 10 s recording would leave only 9.1 to 10, and no zoom
    // is expected.
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}},
        {"click in the first 0.6 s", {click(0.5)}, {}, {}, {}},
        {"single click", {click(2)}, {}, {}, {{1.5, 3.2, 2.4}}},
        {"lone activity", {}, {activity(2, 0.5, 0.5)}, {}, {}},
        {"two clicks 1 s and 0.2 apart cluster",
         {click(2, 0.4), click(3, 0.6)},
         {},
         {},
         {{1.5, 4.2, 1.7}}},
        {"0.4 apart: two clusters, merged zooms",
         {click(2, 0.3), click(3, 0.7)},
         {},
         {},
         {{1.5, 4.2, 2.4}}},
        {"2 s apart: merged", {click(2), click(4)}, {}, {}, {{1.5, 5.2, 2.4}}},
        {"extent 0.25",
         {},
         {activity(2, 0.5, 0.5, 0.25), activity(2.5, 0.5, 0.5, 0.25)},
         {},
         {{1.5, 3.7, 2.2}}},
        {"extent 0.3",
         {},
         {activity(2, 0.5, 0.5, 0.3), activity(2.5, 0.5, 0.5, 0.3)},
         {},
         {{1.5, 3.7, 1.8}}},
        {"extent 0.5",
         {},
         {activity(2, 0.5, 0.5, 0.5), activity(2.5, 0.5, 0.5, 0.5)},
         {},
         {{1.5, 3.7, 1.5}}},
        {"cut short by the duration", {click(9.6)}, {}, {}, {}, 10},
        {"in the ignored margin", {click(2, 0.05)}, {}, {0.1, 0, 0, 0}, {}},
        {"on the margin's edge", {click(2, 0.1)}, {}, {0.1, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording r = recording(c.duration);
        r.clicks = c.clicks;
        r.activity = c.activity;
        auto zooms = AutoZoom::zooms(r, c.margins);
        // Stops the test on a wrong count, so that the loop below cannot index past either list.
        ASSERT_EQ(zooms.size(), c.zooms.size());
        for (std::size_t i = 0; i < zooms.size(); ++i) {
            EXPECT_NEAR(zooms[i].start, c.zooms[i].start, 1e-9);
            EXPECT_NEAR(zooms[i].end, c.zooms[i].end, 1e-9);
            EXPECT_DOUBLE_EQ(zooms[i].scale, c.zooms[i].scale);
            // Automatic zooms leave the optional settings unset.
            EXPECT_FALSE(zooms[i].pace || zooms[i].pinned || zooms[i].spotlight || zooms[i].tilt);
        }
    }
}

TEST(AutoZoomZooms, LongSpansDoNotMergeAndOverlapsAreShortened) {
    Recording r = recording(60);
    // Thirteen clicks, one second apart at one spot, form a single span from 1.5 to 14 + 1.2 =
    // 15.2.
    for (double t = 2; t <= 14; t += 1)
        r.clicks.push_back(click(t, 0.2, 0.2));
    // Alone this click would zoom from 15.0 to 16.7. That overlaps the first zoom, which is too
    // long to merge with, so the second one starts late, at 15.2, and keeps its end.
    r.clicks.push_back(click(15.5, 0.8, 0.8));
    auto zooms = AutoZoom::zooms(r, {});
    ASSERT_EQ(zooms.size(), 2u);
    EXPECT_NEAR(zooms[0].start, 1.5, 1e-9);
    EXPECT_NEAR(zooms[0].end, 15.2, 1e-9);
    EXPECT_NEAR(zooms[1].start, 15.2, 1e-9);
    EXPECT_NEAR(zooms[1].end, 16.7, 1e-9);
    EXPECT_NE(zooms[0].id, zooms[1].id);
}

TEST(AutoZoomPopupBars, Edges) {
    // The three builders place a bar against one edge, and the argument moves only its inner side.
    // The last value, 0.05, is small enough to count as a bar; the row with 0.3 shows the same box
    // being ignored.
    auto bottom = [](double top) { return Activity{1, 0.3, top, 0.7, 0.99, 0.05}; };
    auto left = [](double width) { return Activity{1, 0.0, 0.3, width, 0.7, 0.05}; };
    auto right = [](double width) { return Activity{1, 1 - width, 0.3, 0.99, 0.7, 0.05}; };
    struct Case {
        const char* name;
        std::vector<Activity> activity;
        Insets insets;
    };
    // One bar is not enough; two at the same edge are needed. The inset then reaches the bar that
    // extends furthest inwards, plus 0.005: tops at 0.9 and 0.92 give 1 - 0.9 + 0.005 = 0.105.
    const Case cases[] = {
        {"none", {}, {0, 0, 0, 0}},
        {"one dock", {bottom(0.9)}, {0, 0, 0, 0}},
        {"two docks", {bottom(0.9), bottom(0.92)}, {0, 0, 0, 0.105}},
        {"tall bars", {bottom(0.845), bottom(0.845)}, {0, 0, 0, 0.16}},
        {"left bars", {left(0.06), left(0.05)}, {0.065, 0, 0, 0}},
        {"right bars", {right(0.1), right(0.08)}, {0, 0.105, 0, 0}},
        {"large changes ignored",
         {Activity{1, 0.3, 0.9, 0.7, 0.99, 0.3}, Activity{1, 0.3, 0.9, 0.7, 0.99, 0.3}},
         {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Insets got = AutoZoom::popupBars(c.activity);
        EXPECT_NEAR(got.l, c.insets.l, 1e-12);
        EXPECT_NEAR(got.r, c.insets.r, 1e-12);
        EXPECT_EQ(got.t, 0);
        EXPECT_NEAR(got.b, c.insets.b, 1e-12);
    }
}

} // namespace
} // namespace velmo
