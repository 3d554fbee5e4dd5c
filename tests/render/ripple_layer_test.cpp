#include "overlay_test_support.h"
#include "render/layers/ripple_layer.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace velmo {
namespace {

const QSizeF kOut(1920, 1080);

Framing fullFraming(double zoom = 1) {
    Framing f;
    f.rect = QRectF(0, 0, 1920, 1080);
    f.center = QPointF(960, 540);
    f.zoom = zoom;
    f.hasScreen = true;
    return f;
}

RenderScene clickAt(double t, double x = 0.5, double y = 0.5) {
    RenderScene scene;
    scene.recording.mutate().duration = 5;
    scene.recording.mutate().clicks = {{t, x, y}};
    return scene;
}

// The ripples of `scene` at t on `background`, around the output's centre.
QImage drawn(const RenderScene& scene, double t, QColor background, double zoom = 1,
             QSize size = {200, 200}) {
    QImage image = test::canvas(size.width(), size.height(), background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size.width() / 2.0 - 960, size.height() / 2.0 - 540);
    RippleLayer::draw(p, t, scene, fullFraming(zoom), kOut, 1);
    return image;
}

// How far from the centre, along the row through it, the picture differs from its corner.
int reach(const QImage& image) {
    const QRgb bg = image.pixel(0, 0);
    const int cy = image.height() / 2, cx = image.width() / 2;
    int far = 0;
    for (int x = cx; x < image.width(); ++x)
        if (image.pixel(x, cy) != bg) far = x - cx;
    return far;
}

TEST(RippleLayer, Sequence) {
    // A click drawn every 0.1 s of its half second, red on grey.
    RenderScene scene = clickAt(1);
    scene.edit.style.rippleColor = {1, 0.25, 0.2};
    QImage strip = test::canvas(5 * 120, 120);
    QPainter p(&strip);
    for (int i = 0; i < 5; ++i)
        p.drawImage(i * 120, 0, drawn(scene, 1 + 0.1 * i, QColor(128, 128, 128), 1, {120, 120}));
    p.end();
    test::matchesGolden(strip, "ripple-sequence");
}

TEST(RippleLayer, ClicksDrawOnlyInsideTheCropAndTheirHalfSecond) {
    const QImage none = drawn(RenderScene{}, 1, Qt::black);
    struct Case {
        const char* what;
        RenderScene scene;
        double t;
    };
    RenderScene onEdge = clickAt(1, 0.1, 0.5);
    onEdge.edit.style.crop.l = 0.1;
    const Case cases[] = {{"future click", clickAt(1.2), 1},
                          {"half a second later", clickAt(1), 1.5},
                          {"on the crop's edge", onEdge, 1.1}};
    for (const Case& c : cases)
        EXPECT_EQ(drawn(c.scene, c.t, Qt::black), none) << c.what;
    EXPECT_NE(drawn(clickAt(1), 1.49, Qt::black), none);
}

TEST(RippleLayer, GrowsWithTimeZoomAndSize) {
    const RenderScene scene = clickAt(1);
    // 8 units at the click, 39.5 at a quarter second (ring fading out at G).
    EXPECT_NEAR(reach(drawn(scene, 1, Qt::black)), 8, 1.5);
    EXPECT_NEAR(reach(drawn(scene, 1.25, Qt::black)), 39.5, 1.5);
    EXPECT_NEAR(reach(drawn(scene, 1.25, Qt::black, 4)), 79, 2);
    RenderScene big = scene;
    big.edit.style.rippleSize = 2;
    EXPECT_NEAR(reach(drawn(big, 1.25, Qt::black)), 79, 2);
}

TEST(RippleLayer, HaloIsBlackWhateverTheColour) {
    RenderScene scene = clickAt(1);
    scene.edit.style.rippleColor = {1, 0, 0};
    // At p = 0.1 the ring's radius is 17.8 and it is fully coloured at 16.4.
    const QImage image = drawn(scene, 1.05, Qt::white);
    // Just outside the ring: darkened, and grey rather than red.
    const QColor halo = test::pixel(image, 100 + 21, 100);
    EXPECT_LT(halo.red(), 240);
    EXPECT_NEAR(halo.red(), halo.green(), 2);
    // On the ring: the ripple colour.
    const QColor ring = test::pixel(image, 100 + 16, 100);
    EXPECT_GT(ring.red(), ring.green() + 100);
}

} // namespace
} // namespace velmo
