// The preview's arithmetic: the camera bubble, box shapes, drags of overlay points and the card
// reveal.

#include "ui/editor/overlay_layout.h"

#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace ui::overlay;

TEST(OverlayLayout, CameraBubbleInItsCornerOrAtItsSpot) {
    CamStyle cam;
    cam.corner = CamCorner::br;
    cam.size = 0.22;
    auto b = cameraBubble(cam, {1920, 1080}, {960, 540});
    EXPECT_NEAR(b.diameter, 118.8, 1e-9);
    EXPECT_NEAR(b.centre.x, 882.6, 1e-9);
    EXPECT_NEAR(b.centre.y, 540 - 77.4, 1e-9);
    cam.corner = CamCorner::tl;
    b = cameraBubble(cam, {1920, 1080}, {960, 540});
    EXPECT_NEAR(b.centre.x, 77.4, 1e-9);
    EXPECT_NEAR(b.centre.y, 77.4, 1e-9);
    cam.spot = Point{0.25, 0.5};
    b = cameraBubble(cam, {1920, 1080}, {960, 540});
    EXPECT_EQ(b.centre, (Point{240, 270}));
}

TEST(OverlayLayout, DraggedSpotStaysOnThePicture) {
    EXPECT_EQ(draggedSpot({900, 100}, {500, -300}, {960, 540}), (Point{1, 0}));
    EXPECT_EQ(draggedSpot({480, 270}, {-240, 0}, {960, 540}), (Point{0.25, 0.5}));
}

TEST(OverlayLayout, BoxesSpanTheirPointsWithALeastSize) {
    struct Case {
        Point a, b;
        Form form;
        Rect expected;
        Size text = {};
    } cases[] = {
        {{100, 80}, {40, 20}, Form::box, {{40, 20}, {60, 60}}},  // drawn from the smaller
        {{10, 10}, {12, 11}, Form::box, {{10, 10}, {8, 8}}},     // at least 8 × 8
        {{10, 10}, {60, 30}, Form::text, {{10, 10}, {120, 34}}}, // text: 120 × 34
        {{10, 10}, {300, 100}, Form::text, {{10, 10}, {290, 90}}},
        // A text box covers its bubble: longer text, a wider box.
        {{10, 10}, {10, 10}, Form::text, {{10, 10}, {260, 40}}, {260, 40}},
        {{10, 10}, {10, 10}, Form::text, {{10, 10}, {120, 34}}, {60, 20}},
        {{10, 10}, {12, 11}, Form::box, {{10, 10}, {8, 8}}, {260, 40}}, // only text boxes
    };
    for (const auto& c : cases)
        EXPECT_EQ(boxRect(c.a, c.b, c.form, c.text), c.expected);
}

TEST(OverlayLayout, DragsMoveFromTheirStartByTheTranslation) {
    const std::pair<Point, Point> arrow{{0.2, 0.2}, {0.6, 0.4}};
    // The recording fills half the picture's width: a view point moves twice as far on it.
    const Size shown{1000, 500}, extent{0.5, 1};
    auto moved = draggedPoints(arrow, Grab::move, {100, 50}, shown, extent);
    EXPECT_NEAR(moved.first.x, 0.4, 1e-12);
    EXPECT_NEAR(moved.first.y, 0.3, 1e-12);
    EXPECT_NEAR(moved.second.x, 0.8, 1e-12);
    auto tail = draggedPoints(arrow, Grab::from, {100, 0}, shown, extent);
    EXPECT_NEAR(tail.first.x, 0.4, 1e-12);
    EXPECT_EQ(tail.second, arrow.second);
    auto head = draggedPoints(arrow, Grab::to, {-100, 0}, shown, extent);
    EXPECT_EQ(head.first, arrow.first);
    EXPECT_NEAR(head.second.x, 0.4, 1e-12);

    // A box's resize drag starts from its normalised corners, so the handle stays bottom-right;
    // an arrow's ends stay as they are.
    const std::pair<Point, Point> flipped{{0.6, 0.4}, {0.2, 0.2}};
    EXPECT_EQ(dragOrigin(flipped, Grab::to, Form::box),
              (std::pair<Point, Point>{{0.2, 0.2}, {0.6, 0.4}}));
    EXPECT_EQ(dragOrigin(flipped, Grab::to, Form::arrow), flipped);
    EXPECT_EQ(dragOrigin(flipped, Grab::move, Form::box), flipped);
}

TEST(OverlayLayout, CardRevealByTransitionAndSide) {
    struct Case {
        double elapsed, duration;
        bool intro;
        CardTransition transition;
        double expected;
    } cases[] = {
        {0, 3, true, CardTransition::fade, 0},     // title card fully shown at first
        {2.7, 3, true, CardTransition::fade, 0.5}, // half way through its last 0.6 s
        {3, 3, true, CardTransition::fade, 1},
        {0, 3, false, CardTransition::fade, 1}, // end card comes in from the video
        {0.3, 3, false, CardTransition::slide, 0.5},
        {1, 3, true, CardTransition::cut, 0},       // a cut never reveals
        {0.5, 0, true, CardTransition::fade, 0},    // nothing to reveal
        {0.75, 1, true, CardTransition::zoom, 0.5}, // q = half the duration when shorter
    };
    for (const auto& c : cases)
        EXPECT_NEAR(cardReveal(c.elapsed, c.duration, c.intro, c.transition), c.expected, 1e-12)
            << c.elapsed << " " << c.duration;
}

TEST(OverlayLayout, PictureFitsAtTheOutputAspectInsideThePadding) {
    const Rect r = fitPicture({{0, 0}, {1000, 600}}, {1920, 1080}, 12);
    EXPECT_NEAR(r.size.width / r.size.height, 16.0 / 9, 1e-9);
    EXPECT_NEAR(r.size.width, 976, 1e-9);
    EXPECT_NEAR(r.origin.y, 12 + (576 - 549) / 2.0, 1e-9);
    EXPECT_EQ(fitPicture({{0, 0}, {20, 20}}, {1920, 1080}, 12), Rect{});
    // A click left of the video gives a negative coordinate; none are limited.
    EXPECT_EQ(unitPoint({-10, 50}, {{0, 0}, {100, 100}}, {{0, 0}, {200, 200}}), (Point{-0.1, 0.5}));
    EXPECT_EQ(unitPoint({50, 50}, {}, {{0, 0}, {200, 200}}), (Point{0.25, 0.25}));
}

} // namespace
} // namespace velmo::test
