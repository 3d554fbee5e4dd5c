/*
 * Checks the operations that change an edit's timeline items and style. Cuts are merged and
 * restored as time spans, a planning step decides whether a new item fits its lane, and a separate
 * insertion step adds it with its defaults. Further helpers clamp positions and rectangles to the
 * unit square of the picture, or change one item by index. Many cases feed NaN, backwards spans,
 * outdated indexes or points outside the picture, and expect a refusal, an unchanged edit or a
 * value within bounds. Identities matter throughout, as they show which items survived and which
 * are new.
 */
#include "model/cut_operations.h"
#include "model/edit_changes.h"
#include "model/item_placement.h"

#include <cmath>
#include <gtest/gtest.h>

namespace velmo {
namespace {

Cut cutOf(double start, double end) {
    Cut cut;
    cut.start = start;
    cut.end = end;
    return cut;
}

Zoom zoomOf(double start, double end) {
    Zoom zoom;
    zoom.start = start;
    zoom.end = end;
    zoom.scale = 1.7;
    return zoom;
}

// Drops the identities so that tests can compare times alone; which cut kept its id is checked
// separately.
std::vector<std::pair<double, double>> spans(const std::vector<Cut>& cuts) {
    std::vector<std::pair<double, double>> out;
    for (const auto& c : cuts)
        out.emplace_back(c.start, c.end);
    return out;
}

using Spans = std::vector<std::pair<double, double>>;

TEST(CutStretch, MergesTouchedCutsIntoOneNewCutAndKeepsTheRest) {
    std::vector<Cut> two{cutOf(1, 2), cutOf(4, 6)};
    std::vector<Cut> apart{cutOf(1, 2), cutOf(8, 9)};
    std::vector<Cut> wide{cutOf(1, 5)};

    // A stretch of 0.04 s is too short and changes nothing, even where it overlaps a cut; 0.05 s
    // is enough. Backwards and NaN stretches add nothing either.
    EXPECT_EQ(cutStretch(two, 1.00, 1.04), two);
    EXPECT_EQ(cutStretch({}, 1.00, 1.05).size(), 1u);
    EXPECT_EQ(cutStretch({}, 2, 1).size(), 0u);
    EXPECT_EQ(cutStretch({}, NAN, 1).size(), 0u);

    // Touching is enough to merge: 2 to 4 only meets the end of one cut and the start of the
    // other, yet all three become 1 to 6.
    auto merged = cutStretch(two, 2, 4);
    ASSERT_EQ(spans(merged), (Spans{{1, 6}}));
    EXPECT_NE(merged[0].id, two[0].id);
    EXPECT_NE(merged[0].id, two[1].id);

    auto inside = cutStretch(wide, 2, 3);
    ASSERT_EQ(spans(inside), (Spans{{1, 5}}));
    // The merged cut gets a new id even when the stretch lies wholly inside an old cut and the
    // times stay 1 to 5.
    EXPECT_NE(inside[0].id, wide[0].id);

    auto between = cutStretch(apart, 5, 6);
    ASSERT_EQ(spans(between), (Spans{{1, 2}, {5, 6}, {8, 9}}));
    EXPECT_EQ(between[0].id, apart[0].id);
    EXPECT_EQ(between[2].id, apart[1].id);
}

TEST(UncutStretch, KeepsRemaindersOfAtLeastFiftyMilliseconds) {
    std::vector<Cut> wide{cutOf(1, 5)};
    // Restoring the middle leaves two cuts. The left part keeps the old id and the right part
    // needs its own, or two cuts would share one identity.
    auto middle = uncutStretch(wide, 2, 3);
    ASSERT_EQ(spans(middle), (Spans{{1, 2}, {3, 5}}));
    EXPECT_EQ(middle[0].id, wide[0].id);
    EXPECT_NE(middle[1].id, wide[0].id);

    // The left remainder, 1 to 1.02, is under 0.05 s and is dropped. The right part still gets a
    // new id, although it is the only one left.
    auto nearStart = uncutStretch(wide, 1.02, 3);
    ASSERT_EQ(spans(nearStart), (Spans{{3, 5}}));
    EXPECT_NE(nearStart[0].id, wide[0].id);

    EXPECT_TRUE(uncutStretch(wide, 0, 10).empty());
    EXPECT_EQ(uncutStretch(wide, 5, 6), wide); // touching is no overlap
    EXPECT_EQ(uncutStretch(wide, 4, 2), wide); // backwards restores nothing
    EXPECT_EQ(uncutStretch(wide, NAN, 3), wide);
    // An empty stretch restores no time but still divides the cut at that point, unlike a
    // backwards one.
    EXPECT_EQ(spans(uncutStretch(wide, 3, 3)), (Spans{{1, 3}, {3, 5}}));

    // Several cuts keep their order, unsorted.
    std::vector<Cut> unsorted{cutOf(6, 9), cutOf(1, 4)};
    // 6 to 9 loses its start and 1 to 4 its end. The results stay in the order of the input cuts
    // rather than being sorted by time.
    EXPECT_EQ(spans(uncutStretch(unsorted, 2, 7)), (Spans{{7, 9}, {1, 2}}));
}

TEST(SplitEdit, SplitsTheFirstItemLeavingHalfASecondEachSide) {
    Edit edit;
    edit.zooms = {zoomOf(1, 4)};
    Speed speed;
    speed.start = 1;
    speed.end = 10;
    edit.speeds = {speed};
    Caption caption;
    caption.start = 0;
    caption.end = 10;
    edit.captions = {caption};

    // Zoom and speed both start at 1, so 1.4 would leave them a first part of only 0.4 s. The
    // caption has room on both sides but is not split by this operation, so the edit stays equal.
    EXPECT_EQ(splitEdit(edit, 1.4), edit);

    auto split = splitEdit(edit, 1.5);
    ASSERT_EQ(split.zooms.size(), 2u);
    EXPECT_EQ(split.zooms[0].id, edit.zooms[0].id);
    EXPECT_EQ(split.zooms[0].end, 1.5);
    // The second half is a new item with its own id, but it copies the other settings, such as the
    // scale below.
    EXPECT_NE(split.zooms[1].id, edit.zooms[0].id);
    EXPECT_EQ(split.zooms[1].start, 1.5);
    EXPECT_EQ(split.zooms[1].end, 4);
    EXPECT_EQ(split.zooms[1].scale, 1.7);
    EXPECT_EQ(split.speeds.size(), 2u);
    EXPECT_EQ(split.captions.size(), 1u);
}

TEST(WordSpan, ReachesPastTheWordsButNeverIntoTheirNeighbours) {
    auto word = [](double t, double d) { return Word{t, d, "w"}; };
    std::vector<Word> words{word(1.0, 0.5), word(1.52, 0.3), word(2.5, 0.4)};
    struct Case {
        std::size_t lower, upper;
        double duration, from, to;
    } cases[] = {
        {1, 1, 10, 1.5, 1.9},     {0, 0, 10, 0.92, 1.52}, {2, 2, 10, 2.42, 2.98},
        {2, 2, 2.92, 2.42, 2.92}, {0, 2, 10, 0.92, 2.98},
    };
    for (const auto& c : cases) {
        auto span = wordSpan(words, c.lower, c.upper, c.duration);
        ASSERT_TRUE(span);
        EXPECT_NEAR(span->first, c.from, 1e-9) << c.lower << "…" << c.upper;
        EXPECT_NEAR(span->second, c.to, 1e-9) << c.lower << "…" << c.upper;
    }
    // Both indexes are inclusive, so 3 is already past the last of three words. A backwards range
    // and an empty list give no span as well.
    EXPECT_FALSE(wordSpan(words, 1, 3, 10));
    EXPECT_FALSE(wordSpan(words, 2, 1, 10));
    EXPECT_FALSE(wordSpan({}, 0, 0, 10));
}

TEST(ItemPlacement, RoomTestsAndDefaultLengths) {
    using Outcome = ItemPlan::Outcome;
    PlacementContext context{60, false, {0.5, 0.5}, AnnotationKind::arrow};
    Edit edit;
    edit.zooms = {zoomOf(11.2, 14)};
    edit.cuts = {cutOf(5, 7)};
    Edit tight = edit;
    // The next zoom starts 0.4 s after the tested time, too little room for a new one. In the
    // first edit it leaves 1.2 s, and the new zoom is shortened to end at 11.2.
    tight.zooms = {zoomOf(10.4, 14)};

    struct Case {
        const Edit* edit;
        TimelineLane lane;
        double t;
        Outcome outcome;
        double end;
    } cases[] = {
        {&edit, TimelineLane::zoom, 10, Outcome::add, 11.2},
        {&tight, TimelineLane::zoom, 10, Outcome::refused, 0},
        {&edit, TimelineLane::cut, 7, Outcome::add, 9},     // at an item's end: free
        {&edit, TimelineLane::cut, 5, Outcome::refused, 0}, // at its start: taken
        {&edit, TimelineLane::caption, 59, Outcome::add, 60},
        {&edit, TimelineLane::caption, 59.7, Outcome::refused, 0},
        {&edit, TimelineLane::mask, 57, Outcome::add, 60},
        {&edit, TimelineLane::sound, 20, Outcome::nothing, 22},
        {&edit, TimelineLane::sound, 59.8, Outcome::refused, 0},
        {&edit, TimelineLane::screen, 20, Outcome::add, 24},
        {&edit, TimelineLane::zoom, NAN, Outcome::refused, 0},
    };
    for (const auto& c : cases) {
        auto plan = planItem(*c.edit, c.lane, c.t, context);
        EXPECT_EQ(plan.outcome, c.outcome) << static_cast<int>(c.lane) << " at " << c.t;
        // A plan of nothing still carries an end, as the sound lane shows with 20 to 22, so only
        // refused plans are left out of this check.
        if (c.outcome != Outcome::refused) {
            EXPECT_DOUBLE_EQ(plan.end, c.end);
        }
    }
}

TEST(ItemPlacement, StillTakesSpanTheWholeRecordingAndSortAfterEqualStarts) {
    PlacementContext still{3, true, {0.5, 0.5}, AnnotationKind::arrow};
    Edit edit;
    edit.zooms = {zoomOf(0, 3)};
    // On a still take the time asked for does not matter: the plan covers 0 to 3 although a zoom
    // already fills that span.
    auto plan = planItem(edit, TimelineLane::zoom, 1.7, still);
    ASSERT_EQ(plan.outcome, ItemPlan::Outcome::add);
    EXPECT_EQ(plan.start, 0);
    EXPECT_EQ(plan.end, 3);
    auto id = Uuid::random();
    insertNewItem(edit, TimelineLane::zoom, id, plan.start, plan.end, still);
    ASSERT_EQ(edit.zooms.size(), 2u);
    // Both zooms start at 0, and the new one goes behind the existing one, so items with equal
    // starts keep the order in which they were added.
    EXPECT_EQ(edit.zooms[1].id, id);
    EXPECT_EQ(edit.zooms[1].scale, 2.0);

    PlacementContext tiny{0.4, true, {0.5, 0.5}, AnnotationKind::arrow};
    // Being a still does not lift the minimum length: 0.4 s is too short for an item even when it
    // spans everything.
    EXPECT_EQ(planItem(edit, TimelineLane::cut, 0, tiny).outcome, ItemPlan::Outcome::refused);
}

TEST(ItemPlacement, NewItemsCarryTheirDefaults) {
    Edit edit;
    edit.style.background = "solid";
    edit.style.padding = 0.12;
    PlacementContext context{60, false, {0.9, 0.05}, AnnotationKind::text};
    insertNewItem(edit, TimelineLane::annotation, Uuid::random(), 1, 4, context);
    insertNewItem(edit, TimelineLane::mask, Uuid::random(), 1, 6, context);
    insertNewItem(edit, TimelineLane::section, Uuid::random(), 1, 7, context);
    insertNewItem(edit, TimelineLane::scene, Uuid::random(), 1, 6, context);

    const auto& note = edit.annotations.at(0);
    EXPECT_EQ(note.text, "Your note");
    // The text starts 0.1 left of the focus, and its height is clamped to the top edge because the
    // focus is close to it.
    EXPECT_NEAR(note.from.x, 0.8, 1e-12);
    EXPECT_EQ(note.from.y, 0);
    EXPECT_EQ(note.to, note.from);
    // The mask ignores the focus at (0.9, 0.05) and starts from a fixed rectangle.
    EXPECT_EQ(edit.masks.at(0).rect, (Rect{{0.35, 0.42}, {0.3, 0.14}}));
    EXPECT_FALSE(edit.masks.at(0).strength);
    // A section starts with the look of the whole edit, so adding one leaves the background and
    // padding as they were.
    EXPECT_EQ(edit.sections.at(0).look.background, "solid");
    EXPECT_EQ(edit.sections.at(0).look.padding, 0.12);
    EXPECT_EQ(edit.scenes.at(0).layout, CamLayout::fullscreen);

    auto arrow = newAnnotation(AnnotationKind::arrow, {0.95, 0.5});
    // The tail is clamped to the right edge, while the tip stays 0.01 beside the focus.
    EXPECT_EQ(arrow.from.x, 1);
    EXPECT_NEAR(arrow.to.x, 0.96, 1e-12);
    EXPECT_EQ(newAnnotation(AnnotationKind::highlight, {0.5, 0.5}).tint, AnnotationTint::yellow);
}

TEST(ItemPlacement, FreezesKeepATenthOfASecondApart) {
    Edit edit;
    ASSERT_TRUE(canPlaceFreeze(edit, 5, 10));
    insertFreeze(edit, Uuid::random(), 5);
    EXPECT_FALSE(canPlaceFreeze(edit, 5.05, 10));
    // The tiny extra keeps rounding out of the test: 5.1 - 5 in binary comes out slightly below
    // 0.1.
    EXPECT_TRUE(canPlaceFreeze(edit, 5.1 + 1e-9, 10));
    EXPECT_FALSE(canPlaceFreeze(edit, NAN, 10));
    insertFreeze(edit, Uuid::random(), 2);
    // The freeze at 2 was added after the one at 5 but comes first, as freezes are kept in order
    // of time.
    EXPECT_EQ(edit.freezes.front().at, 2);
    EXPECT_EQ(edit.freezes.front().duration, 2.0);
}

TEST(ItemPlacement, FreezesOnlyWhereTheFinishedVideoHoldsThem) {
    Edit edit;
    edit.cuts = {cutOf(2, 3), cutOf(8, 10)};
    struct Case {
        double at;
        bool placed;
    };
    // Kept: 0…2 and 3…8 of a 10 s take.
    const Case cases[] = {{0, true},   {1.99, true}, {2, false},  {2.5, false},
                          {3, true},   {7.9, true},  {8, false},  {9, false},
                          {10, false}, {-1, false},  {12, false}, {INFINITY, false}};
    for (const Case& c : cases)
        EXPECT_EQ(canPlaceFreeze(edit, c.at, 10), c.placed) << c.at;
    edit.cuts.clear();
    // With the cuts gone, 10 is still refused, so the end of the take counts as outside by itself.
    // The tenth of a second applies between freezes only, hence 9.95 is allowed.
    EXPECT_FALSE(canPlaceFreeze(edit, 10, 10)) << "the take's end";
    EXPECT_TRUE(canPlaceFreeze(edit, 9.95, 10));
}

TEST(ItemPlacement, NewCalloutsLieOnThePicture) {
    // Comparisons with NaN are false, so a NaN coordinate fails this check too.
    auto inside = [](Point p) { return p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1; };
    // Pointers outside the recorded area, on its edges and in its corners.
    const Point foci[] = {{-0.4, 0.5}, {1.6, 0.5}, {0.5, -2}, {0.5, 1.3},   {2, 2},
                          {-1, -1},    {1, 1},     {0, 0},    {0.99, 0.99}, {NAN, 0.5}};
    for (Point f : foci)
        for (auto kind : {AnnotationKind::arrow, AnnotationKind::box, AnnotationKind::text,
                          AnnotationKind::highlight}) {
            const Annotation a = newAnnotation(kind, f);
            EXPECT_TRUE(inside(a.from) && inside(a.to)) << f.x << "," << f.y;
            if (kind == AnnotationKind::arrow) {
                // Clamping tip and tail separately could put both on the same corner and leave an
                // arrow of no length, so the distance is checked for each focus.
                EXPECT_GE(std::hypot(a.from.x - a.to.x, a.from.y - a.to.y), 0.1)
                    << "a visible arrow at " << f.x << "," << f.y;
            }
            if (kind == AnnotationKind::box) {
                // The box keeps its full size at every focus, so near an edge it has to be moved,
                // not trimmed.
                EXPECT_NEAR(a.to.x - a.from.x, 0.16, 1e-12);
                EXPECT_NEAR(a.to.y - a.from.y, 0.096, 1e-12);
            }
        }
    // A pointer on the picture keeps the arrow pointing at it.
    const Annotation arrow = newAnnotation(AnnotationKind::arrow, {0.4, 0.3});
    EXPECT_NEAR(arrow.to.x, 0.41, 1e-12);
    EXPECT_NEAR(arrow.from.y, 0.42, 1e-12);
    const Annotation corner = newAnnotation(AnnotationKind::arrow, {3, 3});
    EXPECT_EQ(corner.to, (Point{1, 1}));
}

TEST(TimelineLane, IndexRemoveAndRanges) {
    Edit edit;
    edit.cuts = {cutOf(1, 2), cutOf(3, 4)};
    insertFreeze(edit, Uuid::random(), 7);
    EXPECT_EQ(laneRanges(edit, TimelineLane::cut), (Spans{{1, 2}, {3, 4}}));
    // A freeze is a point on the recording's time line, so its range has no width, whatever its
    // duration.
    EXPECT_EQ(laneRanges(edit, TimelineLane::freeze), (Spans{{7, 7}}));
    EXPECT_EQ(laneIndex(edit, TimelineLane::cut, edit.cuts[1].id), 1u);
    EXPECT_FALSE(laneIndex(edit, TimelineLane::mask, edit.cuts[1].id));
    // The id is copied first because the cut that holds it is about to be removed.
    auto gone = edit.cuts[0].id;
    EXPECT_TRUE(removeFromLane(edit, TimelineLane::cut, gone));
    EXPECT_FALSE(removeFromLane(edit, TimelineLane::cut, gone));
    EXPECT_EQ(laneRanges(edit, TimelineLane::cut), (Spans{{3, 4}}));
}

TEST(EditChanges, RectanglesStayInsideThePicture) {
    struct Case {
        // A rectangle that sticks out is moved before it is shrunk: with height 0.8, the top goes
        // from 0.5 to 0.2. Sides are limited to between 0.02 and 1, a negative width is turned
        // round so that 0.5 with -0.2 becomes 0.3 with 0.2, and NaN falls to the lowest value.
        Rect in, out;
    } cases[] = {
        {{{-0.1, 0.5}, {0.3, 0.8}}, {{0, 0.2}, {0.3, 0.8}}},
        {{{0.9, 0.9}, {0.5, 0.5}}, {{0.5, 0.5}, {0.5, 0.5}}},
        {{{0.5, 0.5}, {0.01, 1.4}}, {{0.5, 0}, {0.02, 1}}},
        {{{0.5, 0.1}, {-0.2, 0.3}}, {{0.3, 0.1}, {0.2, 0.3}}},
        {{{NAN, 0.1}, {NAN, 0.3}}, {{0, 0.1}, {0.02, 0.3}}},
    };
    for (const auto& c : cases) {
        auto r = clampedRect(c.in);
        EXPECT_NEAR(r.origin.x, c.out.origin.x, 1e-12);
        EXPECT_NEAR(r.origin.y, c.out.origin.y, 1e-12);
        EXPECT_NEAR(r.size.width, c.out.size.width, 1e-12);
        EXPECT_NEAR(r.size.height, c.out.size.height, 1e-12);
    }
    // The corner is clamped to x = 1 before the rectangle is formed. Clamping only the finished
    // one would keep width 1 and push the origin to 0. The flat drag gets the least height, 0.02.
    auto dragged = maskRectBetween({0.5, 0.25}, {1.5, 0.25});
    EXPECT_EQ(dragged, (Rect{{0.5, 0.25}, {0.5, 0.02}}));
}

TEST(EditChanges, FixedChangesOfTheViews) {
    Edit edit;
    edit.zooms = {zoomOf(1, 4)};
    pinZoom(edit, 0, {1.4, -0.2});
    EXPECT_EQ(edit.zooms[0].pinned, (Point{1, 0}));
    pinZoom(edit, 0, {NAN, 0.5});
    EXPECT_EQ(edit.zooms[0].pinned, (Point{0, 0.5}));
    Edit before = edit;
    pinZoom(edit, 3, {0.5, 0.5}); // stale index
    // The edit has no annotations, so index 0 is out of range here as well.
    setAnnotationMotion(edit, 0, TextMotion::pop);
    setLogoCorner(edit, CamCorner::tl);
    EXPECT_EQ(edit, before);

    // Off is stored as no value rather than false.
    EXPECT_EQ(switchValue(false), std::nullopt);
    EXPECT_EQ(switchValue(true), std::optional<bool>(true));
    EXPECT_EQ(muteToggled(0.35), 0);
    // The gain before muting is not remembered, so unmuting goes to 1 and not back to 0.35.
    EXPECT_EQ(muteToggled(0), 1);

    edit.style.cam.spot = Point{0.2, 0.2};
    setCameraCorner(edit, CamCorner::tl);
    EXPECT_EQ(edit.style.cam.corner, CamCorner::tl);
    // Choosing a corner clears the free spot, so only one of the two says where the camera goes.
    EXPECT_FALSE(edit.style.cam.spot);

    auto card = newCard("Intro");
    EXPECT_EQ(card.duration, 3.0);
    EXPECT_TRUE(card.subtitle.empty());
}

TEST(EditChanges, StyleChangesAndIndexAddressedItems) {
    Edit edit;
    setBorderColor(edit, {0.2, 0.4, 0.6}, 0.5);
    EXPECT_EQ(edit.style.borderColor, (RGB{0.2, 0.4, 0.6}));
    EXPECT_EQ(edit.style.borderOpacity, 0.5);

    edit.style.background = "solid";
    reuseBackgroundImage(edit); // no picture to go back to
    EXPECT_EQ(edit.style.background, "solid");
    edit.style.imagePath = "beach.png";
    reuseBackgroundImage(edit);
    EXPECT_EQ(edit.style.background, "image");

    hideDesktopBars(edit, std::nullopt);
    EXPECT_EQ(edit.style.crop, Insets{});
    hideDesktopBars(edit, Insets{0, 0, 0.03, 0.06});
    EXPECT_EQ(edit.style.crop, (Insets{0, 0, 0.03, 0.06}));

    edit.zooms = {zoomOf(1, 4)};
    changeAt(edit.zooms, 0, [](Zoom& z) { z.spotlight = switchValue(true); });
    EXPECT_EQ(edit.zooms[0].spotlight, std::optional<bool>(true));
    const Edit before = edit;
    changeAt(edit.zooms, 1, [](Zoom& z) { z.scale = 3; }); // stale index
    // For an index out of range the change is never applied, so callers need no check of their
    // own.
    EXPECT_EQ(edit, before);
}

TEST(EditChanges, SnapPointsLeaveOutTheDraggedItemAndFreezes) {
    Edit edit;
    EXPECT_EQ(snapPoints(edit, 60, 12, Uuid::random()), (std::vector<double>{0, 60, 12}));
    edit.zooms = {zoomOf(1, 4)};
    edit.cuts = {cutOf(5, 7)};
    insertFreeze(edit, Uuid::random(), 9);
    // The fixed points come first, then starts and ends lane by lane. The dragged zoom's 1 and 4
    // are missing, as it would otherwise snap to itself, and so is the freeze at 9.
    EXPECT_EQ(snapPoints(edit, 60, 12, edit.zooms[0].id), (std::vector<double>{0, 60, 12, 5, 7}));
    EXPECT_EQ(snapPoints(edit, 60, 12, Uuid::random()),
              (std::vector<double>{0, 60, 12, 1, 4, 5, 7}));
}

} // namespace
} // namespace velmo
