/*
 * Checks how a captured screen is placed in the output picture: the fitted rectangle, the zoom and
 * centre that follow the focus, and the mapping of points through them. Most cases call
 * Framing::compute with a style and a constant focus track; the mapping and canvas cases set the
 * fields of a Framing by hand.
 */
#include "render/scene/framing.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// Two equal samples keep the focus at one point for the whole track.
FocusTrack trackAt(double x, double y) {
    FocusTrack track;
    track.xs = {x, x};
    track.ys = {y, y};
    return track;
}

TEST(Framing, FitsTheScreenWithPaddingAndRoom) {
    struct Case {
        const char* what;
        ScreenFrame frame;
        QSizeF out;
        QRectF rect;
    };
    // A 1920 × 1080 capture, padding 0.05 (P = 108 on a 1080 short side).
    // fit = min((H − P − top − bottom) / 1080, (W − P − 2 side) / 1920).
    const double barFit = 932.0 / 1080, laptopFit = 876.0 / 1080;
    // With no frame, the height decides: 972 / 1080 = 0.9 is below 1812 / 1920, giving 1728 × 972.
    // The bar takes 40 from the height, leaving 932, and y = 40 + 108 / 2 = 94. The laptop takes
    // 20 above and 76 below, leaving 876 at y = 74.
    const Case cases[] = {
        {"none", ScreenFrame::none, {1920, 1080}, {96, 54, 1728, 972}},
        {"macOS bar",
         ScreenFrame::macOS,
         {1920, 1080},
         {(1920 - 1920 * barFit) / 2, 94, 1920 * barFit, 932}},
        {"macbook",
         ScreenFrame::macbook,
         {1920, 1080},
         {(1920 - 1920 * laptopFit) / 2, (20 + 1080 - 876 - 76) / 2.0, 1920 * laptopFit, 876}},
    };
    for (const Case& c : cases) {
        Style style;
        style.padding = 0.05;
        style.frame = c.frame;
        const Framing f = Framing::compute(style, {}, trackAt(0.2, 0.2), 0, {1920, 1080}, c.out);
        EXPECT_TRUE(f.hasScreen) << c.what;
        EXPECT_NEAR(f.rect.x(), c.rect.x(), 1e-9) << c.what;
        EXPECT_NEAR(f.rect.y(), c.rect.y(), 1e-9) << c.what;
        EXPECT_NEAR(f.rect.width(), c.rect.width(), 1e-9) << c.what;
        EXPECT_NEAR(f.rect.height(), c.rect.height(), 1e-9) << c.what;
        // Wide output without zooms: nothing magnified, centred whatever the focus says.
        EXPECT_EQ(f.zoom, 1);
        EXPECT_EQ(f.center, QPointF(960, 540)) << c.what;
    }
}

TEST(Framing, TallOutputFillsItsShareAndFollowsTheFocus) {
    Style style;
    style.aspect = Aspect::tall;
    const QSizeF out(1080, 1920);
    // 0 and 1 put the focus on the screen's very edges, where an unclamped centre would show what
    // lies beside it.
    for (double fx : {0.0, 0.5, 1.0}) {
        const Framing f = Framing::compute(style, {}, trackAt(fx, 0.5), 0, {1920, 1080}, out);
        const double fill = 1920 * 0.56 / f.rect.height();
        ASSERT_GT(fill, 1);
        EXPECT_NEAR(f.zoom, fill, 1e-12);
        EXPECT_NEAR(f.rect.height() * f.zoom, 0.56 * 1920, 1e-9);
        // The view never leaves the screen rectangle.
        const double half = out.width() / (2 * f.zoom);
        EXPECT_GE(f.center.x(), f.rect.left() + half - 1e-9);
        EXPECT_LE(f.center.x(), f.rect.right() - half + 1e-9);
        // The same limit seen in output pixels: the magnified screen must span the full output
        // width.
        const QRectF z = f.zoomed(out);
        EXPECT_LE(z.left(), 1e-9);
        EXPECT_GE(z.right(), out.width() - 1e-9);
    }
}

TEST(Framing, MapsPointsThroughTheZoom) {
    Framing f;
    f.zoom = 2;
    f.center = {500, 300};
    const QSizeF out(1000, 600);
    EXPECT_EQ(f.map({500, 300}, out), QPointF(500, 300));
    // Distances from the centre double around the output's middle: 500 + (600 - 500) × 2 = 700 and
    // 300 + (350 - 300) × 2 = 400.
    EXPECT_EQ(f.map({600, 350}, out), QPointF(700, 400));
    EXPECT_EQ(f.transform(out).map(QPointF(600, 350)), QPointF(700, 400));
}

TEST(Framing, CropWithoutAreaHasNoScreen) {
    // The paired insets add up to 1, 1.1 and 1.5, so nothing or less than nothing remains. Zoom
    // and centre must still hold usable values.
    for (Insets crop : {Insets{0.5, 0.5, 0, 0}, Insets{0, 0, 0.7, 0.4}, Insets{0.9, 0.6, 0, 0}}) {
        Style style;
        style.crop = crop;
        const Framing f =
            Framing::compute(style, {}, trackAt(0.5, 0.5), 0, {1920, 1080}, {1920, 1080});
        EXPECT_FALSE(f.hasScreen);
        EXPECT_EQ(f.zoom, 1);
        EXPECT_EQ(f.center, QPointF(960, 540));
    }
    Style style;
    EXPECT_FALSE(Framing::compute(style, {}, {}, 0, {0, 0}, {1920, 1080}).hasScreen);
    // Padding 0.05 takes 108, so 0.6 takes 1296, more than the 1080 available.
    style.padding = 0.6; // no room left
    EXPECT_FALSE(Framing::compute(style, {}, {}, 0, {1920, 1080}, {1920, 1080}).hasScreen);
}

TEST(Framing, CanvasGrowsWhileTilted) {
    Framing f;
    EXPECT_EQ(f.canvas({100, 50}), QRectF(0, 0, 100, 50));
    f.tilt = 0.5;
    // Each side gains 30% of the size: 30 of 100 across and 15 of 50 down.
    EXPECT_EQ(f.canvas({100, 50}), QRectF(-30, -15, 160, 80));
}

TEST(Framing, Tables) {
    EXPECT_EQ(portraitFill(Aspect::wide), 0);
    EXPECT_EQ(portraitFill(Aspect::tall), 0.56);
    EXPECT_EQ(frameRoom(ScreenFrame::browser).top, 56);
    EXPECT_EQ(frameRoom(ScreenFrame::macbook).side, 84);
    // The short side counts, whichever way the picture is turned: 1080 / 1080 = 1 and 2160 / 1080
    // = 2.
    EXPECT_EQ(unitScale({1080, 1920}), 1);
    EXPECT_EQ(unitScale({3840, 2160}), 2);
}

} // namespace
} // namespace velmo
