/*
 * Checks how screen and camera share the frame in each camera layout, in pixels and in computed
 * rectangles. A scene is built with a solid background and one layout, then drawn with synthetic
 * screen and camera pictures at a given time. Results are compared with stored golden pictures,
 * with each other, or with exact numbers, so changing the helpers' colours or sizes also changes
 * what the golden pictures must show.
 */
#include "overlay_test_support.h"
#include "render/layers/camera_layout.h"
#include "render/scene/scene_renderer.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

RenderScene cameraScene(CamStyle::Layout layout) {
    RenderScene scene = test::sceneFor({320, 180});
    scene.recording.mutate().hasCamera = true;
    Style& style = scene.edit.style;
    style.background = "solid";
    style.color = {0.15, 0.2, 0.3};
    style.cam.layout = layout;
    return scene;
}

// A new renderer for each call means no picture cached for one scene or layout can leak into the
// next. The camera is 4:3 while the screen is 16:9, so the layouts have to crop or fit it.
QImage drawLayout(const RenderScene& scene, double t, QSize out = {240, 136}) {
    SceneRenderer renderer;
    const QImage camera = test::cameraPicture(320, 240);
    return renderer.draw(test::screenPicture(320, 180), &camera, t, scene, out);
}

TEST(CameraLayout, EachLayout) {
    struct Case {
        const char* name;
        CamStyle::Layout layout;
        QSize out;
    };
    const Case cases[] = {
        {"bubble", CamStyle::Layout::bubble, {240, 136}},
        {"fullscreen", CamStyle::Layout::fullscreen, {240, 136}},
        {"split", CamStyle::Layout::split, {240, 136}},
        {"split-tall", CamStyle::Layout::split, {136, 240}},
        {"floating", CamStyle::Layout::floating, {240, 136}},
        {"floating-tall", CamStyle::Layout::floating, {136, 240}},
        {"hidden", CamStyle::Layout::hidden, {240, 136}},
    };
    for (const Case& c : cases)
        test::matchesGolden(drawLayout(cameraScene(c.layout), 1, c.out),
                            std::string("camera-") + c.name);
}

TEST(CameraLayout, CameraScenesCrossOver) {
    RenderScene scene = cameraScene(CamStyle::Layout::bubble);
    CamScene full;
    full.start = 1;
    full.end = 3;
    full.layout = CamStyle::Layout::fullscreen;
    scene.edit.scenes = {full};
    // At 0.15 s into the scene the mix is e(0.5) = 0.5: the scene's layout at half opacity.
    const QImage half = drawLayout(scene, 1.15);
    test::matchesGolden(half, "camera-crossover");
    const QImage bubble = drawLayout(cameraScene(CamStyle::Layout::bubble), 1.15);
    const QImage fullscreen = drawLayout(cameraScene(CamStyle::Layout::fullscreen), 1.15);
    const QColor b = test::pixel(bubble, 120, 68), f = test::pixel(fullscreen, 120, 68),
                 h = test::pixel(half, 120, 68);
    // Halfway through the crossover each channel is the average of the two plain layouts at the
    // same point, give or take rounding.
    EXPECT_NEAR(h.red(), (b.red() + f.red()) / 2.0, 3);
    EXPECT_NEAR(h.blue(), (b.blue() + f.blue()) / 2.0, 3);
    // In the middle of the scene only its layout shows.
    EXPECT_LT(test::compare(drawLayout(scene, 2),
                            drawLayout(cameraScene(CamStyle::Layout::fullscreen), 2))
                  .mean,
              0.01);
}

TEST(CameraLayout, TransparentScenesPutTheCameraOnTransparency) {
    for (auto layout : {CamStyle::Layout::split, CamStyle::Layout::fullscreen}) {
        RenderScene scene = cameraScene(layout);
        scene.transparent = true;
        const QImage image = drawLayout(scene, 1);
        // Split leaves the strip between frame and camera empty; fullscreen covers it all.
        EXPECT_EQ(qAlpha(image.pixel(0.61 * 240, 5)), layout == CamStyle::Layout::split ? 0 : 255);
    }
}

TEST(CameraLayout, RectanglesFollowTheOutputsShape) {
    // The frame takes 0.6 of the width, 1152, and keeps 16:9, so it is 648 high and centred at
    // (1080 − 648) / 2 = 216. The camera starts at 0.62, which leaves a strip of 0.02 between
    // them; on a 240 wide output that is x = 144 to 148.8, where the transparency test probes.
    const auto wide = CameraLayouts::split({1920, 1080});
    EXPECT_EQ(wide.frame, QRectF(0, 216, 1152, 648));
    EXPECT_EQ(wide.camera, QRectF(0.62 * 1920, 0, 0.38 * 1920, 1080));
    // A square output counts as landscape.
    EXPECT_EQ(CameraLayouts::split({1080, 1080}).camera.height(), 1080);
    const auto tall = CameraLayouts::floating({1080, 1920});
    // On a tall output the bottom margin comes from the width, 0.04 × 1080 = 43.2, but the top one
    // from the height, 0.04 × 1920 = 76.8.
    EXPECT_NEAR(tall.camera.bottom(), 1920 - 0.04 * 1080, 1e-9);
    EXPECT_NEAR(tall.screen.top(), 0.04 * 1920, 1e-9);
}

} // namespace
} // namespace velmo
