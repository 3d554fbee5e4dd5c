/*
 * Checks the time arithmetic and the track editing that a composition is built from. A track maps
 * output time to source time through segments: insert places a piece of source at an output time,
 * scale changes how long an output range lasts, and segmentAt finds the segment for a time. Edits
 * act on the track as it stands after the earlier ones, so their order decides the result.
 */
#include "render/composition/composition.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

RationalTime at600(double s) {
    return RationalTime::fromSeconds(s, 600);
}
TimeSpan range(double start, double length) {
    return {at600(start), at600(length)};
}

const Composition::Source kScreen{"screen.mov", 0};

TEST(RationalTime, RoundsToTheNearestUnitAndComparesAcrossTimescales) {
    // A third of a second is exactly 200 units at 600 per second, although 1.0 / 3.0 itself is
    // inexact.
    EXPECT_EQ(RationalTime::fromSeconds(1.0 / 3.0, 600).value, 200);
    EXPECT_EQ(RationalTime::fromSeconds(0.00125, 600).value, 1);  // 0.75 units rounds up
    EXPECT_EQ(RationalTime::fromSeconds(-0.0025, 600).value, -2); // halves away from zero
    // Equality goes by the time, not the stored units: 300 / 600 and 24000 / 48000 are the same
    // moment.
    EXPECT_EQ(RationalTime::fromSeconds(0.5, 600), RationalTime::fromSeconds(0.5, 48000));
    EXPECT_LT(RationalTime::fromSeconds(0.5, 600), RationalTime::fromSeconds(0.51, 6000));
    // NaN must become zero, since it has no meaningful integer value.
    EXPECT_EQ(RationalTime::fromSeconds(NAN, 600).value, 0);
}

TEST(Composition, AppendsScalesAndMapsOutputToSourceTime) {
    Composition c;
    auto* v = c.track(c.addTrack(Composition::Kind::video));
    // 0..2 s plain, then 4..6 s at rate 2 (1 s of output), then a 1/60 s hold stretched to 1 s.
    ASSERT_TRUE(v->insert(range(0, 2), kScreen, at600(0)));
    ASSERT_TRUE(v->insert(range(4, 2), kScreen, at600(2)));
    // Scaling takes an output range and its new length. It must come before the next insert,
    // because it moves the end of the track from 4 s to 3 s, where the hold is then placed.
    ASSERT_TRUE(v->scale(range(2, 2), at600(1)));
    ASSERT_TRUE(v->insert({at600(5), RationalTime{1, 60}}, kScreen, at600(3)));
    ASSERT_TRUE(v->scale({at600(3), RationalTime{1, 60}}, at600(1)));
    EXPECT_DOUBLE_EQ(c.duration().seconds(), 4.0);

    struct Case {
        double out, src;
    };
    // Output 2.5 s is halfway through the fast second: 4 + 0.5 × 2 = 5.0 s. In the hold, 0.9 s of
    // output advances the source by only 0.9 / 60 s. A time on a boundary, such as 2.0 s, belongs
    // to the later segment.
    for (Case k : {Case{0.5, 0.5}, Case{1.999, 1.999}, Case{2.0, 4.0}, Case{2.5, 5.0},
                   Case{3.0, 5.0}, Case{3.9, 5.0 + 0.9 / 60}}) {
        // 1.999 s is a whole number of units at 48000 but not at 600, where rounding would miss
        // the 1e-4 tolerance.
        const auto* s = v->segmentAt(RationalTime::fromSeconds(k.out, 48000));
        ASSERT_NE(s, nullptr) << k.out;
        EXPECT_NEAR(s->sourceSeconds(RationalTime::fromSeconds(k.out, 48000)), k.src, 1e-4)
            << k.out;
    }
    // The end is exclusive, so exactly 4 s finds nothing.
    EXPECT_EQ(v->segmentAt(at600(4)), nullptr);
}

TEST(Composition, InsertBeyondTheEndLeavesAnEmptyGapAndInsertInsidePushesBack) {
    Composition c;
    auto* a = c.track(c.addTrack(Composition::Kind::audio));
    ASSERT_TRUE(a->insert(range(0, 1), kScreen, at600(2)));
    ASSERT_EQ(a->segments().size(), 2u);
    EXPECT_TRUE(a->segments()[0].isEmpty());
    // A gap is a real segment, so a lookup inside it returns the empty segment rather than null.
    EXPECT_EQ(a->segmentAt(at600(1)), &a->segments()[0]);
    // Inserting at 2.5 s splits the clip and moves its second half back by 1 s.
    ASSERT_TRUE(a->insert(range(10, 1), kScreen, at600(2.5)));
    EXPECT_DOUBLE_EQ(a->end().seconds(), 4.0);
    // The tail holds the clip from source 0.5 s on and starts at output 3.5 s, so output 3.75 s is
    // source 0.75 s.
    const auto* tail = a->segmentAt(at600(3.75));
    ASSERT_NE(tail, nullptr);
    EXPECT_NEAR(tail->sourceSeconds(at600(3.75)), 0.75, 1e-9);
    EXPECT_NEAR(a->segmentAt(at600(2.75))->sourceSeconds(at600(2.75)), 10.25, 1e-9);
    // An empty insert at the start pushes everything back, from an end of 4.0 s to 4.5 s.
    ASSERT_TRUE(a->insertEmpty(range(0, 0.5)));
    EXPECT_DOUBLE_EQ(a->end().seconds(), 4.5);
    // A zero-length insert is refused.
    EXPECT_FALSE(a->insert(range(0, 0), kScreen, at600(0)));
    EXPECT_FALSE(a->scale(range(4, 1), at600(1))); // past the end
}

TEST(Composition, ScalingPartOfASegmentSplitsItExactly) {
    Composition c;
    auto* v = c.track(c.addTrack(Composition::Kind::video));
    ASSERT_TRUE(v->insert(range(0, 3), kScreen, at600(0)));
    ASSERT_TRUE(v->scale(range(1, 1), at600(3)));
    EXPECT_DOUBLE_EQ(v->end().seconds(), 5.0);
    // The middle second now lasts from 1 to 4 s, so output 2.5 s is 1 + 1.5 / 3 = 1.5 s. The last
    // part keeps normal speed: output 4.5 s is source 2.5 s.
    EXPECT_NEAR(v->segmentAt(at600(2.5))->sourceSeconds(at600(2.5)), 1.5, 1e-9);
    EXPECT_NEAR(v->segmentAt(at600(4.5))->sourceSeconds(at600(4.5)), 2.5, 1e-9);
}

} // namespace
} // namespace velmo
