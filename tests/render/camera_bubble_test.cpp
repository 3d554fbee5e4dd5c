/*
 * Checks where the camera bubble sits, how it shrinks away from the focus, and what ends up in the
 * pixels when it is drawn. Placement tests compare the computed rectangle with numbers for a 1920
 * × 1080 output, and the drawing tests then probe pixels at those same coordinates, so a change to
 * the default size or margin breaks both kinds. Camera pictures have a warm left and a cool right
 * half, which makes mirroring visible.
 */
#include "overlay_test_support.h"
#include "render/layers/camera_bubble.h"
#include "render/scene/backgrounds.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace velmo {
namespace {

const QSizeF kOut(1920, 1080);

// The framing covers the whole output and differs only in focus and zoom, the two inputs that make
// a bubble dodge.
Framing framingWithFocus(QPointF focus, double scale = 1) {
    Framing f;
    f.rect = QRectF(0, 0, 1920, 1080);
    f.center = QPointF(960, 540);
    f.focus = focus;
    f.scale = scale;
    f.hasScreen = true;
    return f;
}

// The margin of 60 keeps greys, such as a shadow over white, from counting as warm or cool.
bool warm(QColor c) {
    return c.red() > c.blue() + 60;
}
bool cool(QColor c) {
    return c.blue() > c.red() + 60;
}

TEST(CameraBubble, PlacesTheBubbleInItsCornerAndShape) {
    CamStyle style;
    const Framing far = framingWithFocus({200, 200});
    const auto place = CameraBubble::place(far, style, kOut, 1);
    // The side is 0.22 × 1080 = 237.6 and the margin 36, so the left edge is at 1920 − 36 − 237.6
    // = 1646.4. A circle's radius is half the side, a rounded bubble's 0.22 of it.
    EXPECT_NEAR(place.full, 237.6, 1e-9);
    EXPECT_NEAR(place.k, 1, 1e-12);
    EXPECT_NEAR(place.rect.x(), 1646.4, 1e-9);
    EXPECT_NEAR(place.rect.y(), 1080 - 36 - 237.6, 1e-9);
    EXPECT_NEAR(place.rect.width(), 237.6, 1e-9);
    EXPECT_NEAR(place.radius, 118.8, 1e-9);
    style.shape = CamStyle::Shape::rounded;
    EXPECT_NEAR(CameraBubble::place(far, style, kOut, 1).radius, 52.272, 1e-9);
    style.shape = CamStyle::Shape::square;
    EXPECT_NEAR(CameraBubble::place(far, style, kOut, 1).radius, 6, 1e-9);
}

TEST(CameraBubble, DodgesTheFocusAndStrongZooms) {
    CamStyle style;
    const QPointF centre(1646.4 + 118.8, 806.4 + 118.8);
    const auto near = CameraBubble::place(framingWithFocus(centre), style, kOut, 1);
    // With the focus on its centre the bubble shrinks to 0.55 of its side: 237.6 × 0.55 = 130.68.
    EXPECT_NEAR(near.k, 0.55, 1e-9);
    EXPECT_NEAR(near.rect.width(), 130.68, 1e-9);
    // It keeps its corner: right edge and bottom edge 36 from the frame's.
    EXPECT_NEAR(near.rect.right(), 1920 - 36, 1e-9);
    EXPECT_NEAR(near.rect.bottom(), 1080 - 36, 1e-9);
    // The focus is far away here, so the zoom alone shrinks the bubble, and by less than a near
    // focus does.
    EXPECT_NEAR(CameraBubble::place(framingWithFocus({200, 200}, 1.3), style, kOut, 1).k, 0.9,
                1e-9);
    EXPECT_NEAR(CameraBubble::place(framingWithFocus({200, 200}, 2), style, kOut, 1).k, 0.8, 1e-9);
    // Both reasons to shrink are present at once, yet with dodging off the bubble keeps its full
    // size.
    style.dodge = false;
    EXPECT_EQ(CameraBubble::place(framingWithFocus(centre, 2), style, kOut, 1).k, 1);
    // A dragged bubble shrinks about its own centre.
    style.dodge = true;
    // The spot is a fraction of the output, so 0.5, 0.5 puts the centre at 960, 540, right under
    // the focus.
    style.spot = Point{0.5, 0.5};
    const auto spot = CameraBubble::place(framingWithFocus({960, 540}), style, kOut, 1);
    EXPECT_NEAR(spot.rect.center().x(), 960, 1e-9);
    EXPECT_NEAR(spot.rect.center().y(), 540, 1e-9);
    EXPECT_NEAR(spot.k, 0.55, 1e-9);
}

TEST(CameraBubble, CameraFillsItsRectangleMirroredOnRequest) {
    const QImage camera = test::cameraPicture(320, 180);
    for (bool mirror : {false, true}) {
        QImage out = test::canvas(100, 100, Qt::white);
        QPainter p(&out);
        CameraBubble::placed(p, camera, QRectF(0, 0, 100, 100), mirror);
        p.end();
        // The middle square of the picture, scaled to the square's height.
        EXPECT_EQ(warm(test::pixel(out, 5, 50)), !mirror);
        EXPECT_EQ(cool(test::pixel(out, 95, 50)), !mirror);
        // The corner is covered too: this call fills the plain rectangle, without rounding.
        EXPECT_NE(test::pixel(out, 0, 0), QColor(Qt::white));
    }
}

TEST(CameraBubble, BubbleShowsTheMirroredCentreSquare) {
    const QImage camera = test::cameraPicture(1280, 720);
    CamStyle style;
    RenderCache cache;
    QImage out = test::canvas(1920, 1080, Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    CameraBubble::draw(p, cache, camera, framingWithFocus({200, 200}), style, kOut, 1);
    p.end();
    // Mirrored: the camera's right (cool) half is on the bubble's left.
    EXPECT_TRUE(cool(test::pixel(out, 1646.4 + 20, 806.4 + 118.8)));
    EXPECT_TRUE(warm(test::pixel(out, 1646.4 + 237.6 - 20, 806.4 + 118.8)));
    // Outside the circle near the square's corner: only the shadow, never the camera.
    const QColor corner = test::pixel(out, 1646.4 + 6, 806.4 + 6);
    // The probe is about 160 pixels from the centre, beyond the radius of 118.8. Red and blue
    // nearly equal means a neutral shadow and no camera colour.
    EXPECT_NEAR(corner.red(), corner.blue(), 8);
}

TEST(CameraBubble, DodgedBubbleFadesToEightyTwoPercent) {
    const QImage camera = test::canvas(400, 400, Qt::black);
    CamStyle style;
    RenderCache cache;
    QImage out = test::canvas(1920, 1080, Qt::white);
    QPainter p(&out);
    const QPointF centre(1646.4 + 118.8, 806.4 + 118.8);
    CameraBubble::draw(p, cache, camera, framingWithFocus(centre), style, kOut, 1);
    p.end();
    // Black at 0.82 over white, in the middle of the shrunk bubble.
    const QColor middle = test::pixel(out, 1920 - 36 - 65.34, 1080 - 36 - 65.34);
    EXPECT_NEAR(middle.red(), 255 * 0.18, 3);
}

TEST(CameraBubble, FloatingBackdropIsCachedPerCards) {
    test::ensureGuiApplication();
    Style style;
    style.background = "solid";
    RenderCache cache;
    const Layer bg{held(*Backgrounds::image(style, QSizeF(320, 180))), QRectF(0, 0, 320, 180)};
    style.shadow = 0;
    // Without a shadow the backdrop has to equal the background. The same cache is used again
    // below with the shadow on, so the shadow has to be part of what tells cached pictures apart,
    // like the card rectangles.
    const auto plain =
        CameraBubble::floatingBackdrop(cache, style, {{10, 10, 100, 100}}, 8, QSizeF(320, 180), bg);
    EXPECT_LT(test::meanDifference(*plain, *bg.image), 0.01);
    style.shadow = 1;
    const auto a =
        CameraBubble::floatingBackdrop(cache, style, {{10, 10, 100, 100}}, 8, QSizeF(320, 180), bg);
    EXPECT_GT(test::meanDifference(*a, *bg.image), 0.5);
    EXPECT_EQ(
        CameraBubble::floatingBackdrop(cache, style, {{10, 10, 100, 100}}, 8, QSizeF(320, 180), bg),
        a);
    EXPECT_NE(
        CameraBubble::floatingBackdrop(cache, style, {{12, 10, 100, 100}}, 8, QSizeF(320, 180), bg),
        a);
}

TEST(CameraBubble, PersonSegmentationIsUnavailableOnLinux) {
    PersonMasks masks;
    EXPECT_FALSE(masks.mask(test::cameraPicture(64, 36), 0, true));
    // The result of create() is used directly, so it has to give an object even where segmentation
    // can't run.
    EXPECT_FALSE(PersonSegmentation::create()->available());
}

} // namespace
} // namespace velmo
