/*
 * Tests which scenes the fast live path accepts and what it hands over for them.
 * SceneRenderer::describeLive returns either a LiveFrame or a LiveRefusal that names the reason;
 * live gives the frame alone. The tests start from one plain scene that the fast path takes and
 * change a setting or two, so a different answer can be traced to that change. The frame tests
 * then check its geometry, its cached pictures, the corner mask and the camera bubble.
 */
#include "render/render_fixtures.h"
#include "render/scene/scene_renderer.h"

#include <functional>
#include <gtest/gtest.h>

namespace velmo {
namespace {

// The output has half the capture's width and height, so both share one aspect ratio.
const QSize kScreen(1280, 720);
const QSize kOut(640, 360);

// The baseline has to be accepted by the fast path, otherwise a case could be refused for a reason
// it does not test. Motion blur and the camera layout are set here because both can cause a
// refusal themselves.
RenderScene plainScene() {
    test::ensureGuiApplication();
    RenderScene scene = test::sceneFor(kScreen);
    scene.live = true;
    scene.edit.style.motionBlur = 0;
    scene.edit.style.cam.layout = CamStyle::Layout::hidden;
    return scene;
}

// Turns the variant into an optional: a reason when the scene is refused, nullopt when a frame was
// described.
std::optional<LiveRefusal> refusal(SceneRenderer& r, const RenderScene& scene, double t,
                                   const QImage* camera = nullptr) {
    auto result = r.describeLive(kScreen, camera, t, scene, kOut);
    if (auto* why = std::get_if<LiveRefusal>(&result)) return *why;
    return std::nullopt;
}

TEST(LiveFrame, RefusesWhatOnlyTheFullRendererDraws) {
    using R = LiveRefusal;
    struct Case {
        const char* name;
        std::function<void(RenderScene&)> change;
        double t;
        std::optional<R> expected;
    };
    // Times sit on the boundaries on purpose. At t = 2 a mask or annotation ending at 2 still
    // refuses, while a text screen or caption ending at 2 no longer does. A click at 1.51 is 0.49
    // s old and refuses; one at 1.5 is 0.5 s old and does not. A style section refuses even from 8
    // to 9, far from the time drawn.
    const std::vector<Case> cases = {
        {"plain", [](RenderScene&) {}, 2, std::nullopt},
        {"transparent", [](RenderScene& s) { s.transparent = true; }, 2, R::transparent},
        {"cursor only", [](RenderScene& s) { s.cursorOnly = true; }, 2, R::cursorOnly},
        {"section elsewhere",
         [](RenderScene& s) { s.edit.sections.push_back({.start = 8, .end = 9}); }, 2,
         R::styleSections},
        {"click 0.49 s ago",
         [](RenderScene& s) { s.recording.mutate().clicks.push_back({.t = 1.51}); }, 2, R::ripple},
        {"click 0.5 s ago",
         [](RenderScene& s) { s.recording.mutate().clicks.push_back({.t = 1.5}); }, 2,
         std::nullopt},
        {"ripples off",
         [](RenderScene& s) {
             // The click is 0.1 s old, so it would refuse the frame if ripples were on.
             s.edit.style.ripples = false;
             s.recording.mutate().clicks.push_back({.t = 1.9});
         },
         2, std::nullopt},
        {"intensity alone", [](RenderScene& s) { s.edit.style.tone.intensity = 0.9; }, 2, R::tone},
        {"logo", [](RenderScene& s) { s.edit.style.logo = LogoStyle{}; }, 2, R::logo},
        // Without a person finder the switch changes nothing, so the fast path draws it.
        {"blurred camera background",
         [](RenderScene& s) { s.edit.style.cam.blurBackground = true; }, 2,
         PersonMasks::possible() ? std::optional{R::blurBackground} : std::nullopt},
        {"cursor circle", [](RenderScene& s) { s.edit.style.cursor.circle = true; }, 2,
         R::cursorCircle},
        {"cursor invert", [](RenderScene& s) { s.edit.style.cursor.invert = true; }, 2,
         R::cursorInvert},
        {"drifting background", [](RenderScene& s) { s.edit.style.flow = 1; }, 2,
         R::driftingBackground},
        {"mask ending now", [](RenderScene& s) { s.edit.masks.push_back({.start = 1, .end = 2}); },
         2, R::mask},
        {"annotation ending now",
         [](RenderScene& s) {
             Annotation a;
             a.start = 1;
             a.end = 2;
             s.edit.annotations.push_back(a);
         },
         2, R::annotation},
        {"text screen ending now",
         [](RenderScene& s) { s.edit.screens.push_back({.start = 1, .end = 2}); }, 2, std::nullopt},
        {"text screen showing",
         [](RenderScene& s) { s.edit.screens.push_back({.start = 1, .end = 3}); }, 2,
         R::textScreen},
        {"caption showing",
         [](RenderScene& s) { s.edit.captions.push_back({.start = 1, .end = 3, .text = "Hi"}); }, 2,
         R::caption},
        {"caption ending now",
         [](RenderScene& s) { s.edit.captions.push_back({.start = 1, .end = 2, .text = "Hi"}); }, 2,
         std::nullopt},
        {"empty caption",
         [](RenderScene& s) { s.edit.captions.push_back({.start = 1, .end = 3, .text = ""}); }, 2,
         std::nullopt},
        {"captions hidden",
         [](RenderScene& s) {
             // The caption has text and spans t = 2, so the switch alone decides the result.
             s.edit.style.captions.show = false;
             s.edit.captions.push_back({.start = 1, .end = 3, .text = "Hi"});
         },
         2, std::nullopt},
        {"shortcut showing",
         [](RenderScene& s) {
             // Pressed 0.2 s before the frame, so the shortcut is still on screen.
             s.recording.mutate().keystrokes = std::vector<KeyStroke>{{1.8, "⌘C"}};
         },
         2, R::keystrokes},
        {"inside a camera scene",
         [](RenderScene& s) {
             // The layout equals the one already in the style; being inside a camera scene is
             // enough to refuse.
             s.edit.scenes.push_back({.start = 1, .end = 4, .layout = CamStyle::Layout::hidden});
         },
         2.5, R::cameraLayout},
        {"split layout", [](RenderScene& s) { s.edit.style.cam.layout = CamStyle::Layout::split; },
         2, R::cameraLayout},
        {"bubble layout",
         [](RenderScene& s) { s.edit.style.cam.layout = CamStyle::Layout::bubble; }, 2,
         std::nullopt},
        {"zoom changing with motion blur",
         [](RenderScene& s) {
             // At 1.2 the zoom began 0.2 s ago and is still changing, so blur would need the full
             // renderer. The next case uses the same blur at 4, in the middle of a zoom from 0 to
             // 8, where the view stands still.
             s.edit.style.motionBlur = 0.5;
             s.edit.zooms.push_back({.start = 1, .end = 4, .scale = 2, .pinned = Point{0.5, 0.5}});
         },
         1.2, R::cameraMotion},
        {"steady zoom with motion blur",
         [](RenderScene& s) {
             s.edit.style.motionBlur = 0.5;
             s.edit.zooms.push_back({.start = 0, .end = 8, .scale = 2, .pinned = Point{0.5, 0.5}});
         },
         4, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderScene scene = plainScene();
        c.change(scene);
        // A new renderer for each case keeps cached state from carrying over to the next one.
        SceneRenderer renderer;
        EXPECT_EQ(refusal(renderer, scene, c.t), c.expected);
    }
}

TEST(LiveFrame, DescribesThePlainFrame) {
    RenderScene scene = plainScene();
    scene.edit.style.crop = {0.1, 0.2, 0.05, 0.1};
    SceneRenderer renderer;
    const auto frame = renderer.live(kScreen, nullptr, 2, scene, kOut);
    ASSERT_TRUE(frame);
    // Left 0.1 × 1280 = 128 and top 0.05 × 720 = 36; the width keeps 0.7 × 1280 = 896 and the
    // height 0.85 × 720 = 612.
    EXPECT_EQ(frame->src, QRectF(128, 36, 896, 612)); // crop is left, right, top, bottom
    const Framing f =
        Framing::compute(scene.edit.style, {}, scene.track, 2, QSizeF(kScreen), QSizeF(kOut));
    EXPECT_EQ(frame->to, f.zoomed(QSizeF(kOut)));
    ASSERT_GE(frame->under.size(), 2u); // background and shadow
    // The first layer must be the background: its picture may have another size, but its transform
    // has to stretch it over the whole output.
    EXPECT_EQ(frame->under[0].transform.mapRect(QRectF(frame->under[0].image->rect())),
              QRectF(QPointF(0, 0), QSizeF(kOut)));
    EXPECT_TRUE(frame->mask);    // the default radius rounds the corners
    EXPECT_FALSE(frame->cursor); // the cursor is part of the captured video
    EXPECT_FALSE(frame->bubble);

    // The same cached pictures come back on the next frame.
    const auto next = renderer.live(kScreen, nullptr, 2.1, scene, kOut);
    ASSERT_TRUE(next);
    // Compares addresses, not pixels: an equal picture rendered anew would fail here.
    EXPECT_EQ(next->under[0].image.get(), frame->under[0].image.get());
    EXPECT_EQ(next->mask.get(), frame->mask.get());
}

TEST(LiveFrame, CornersFollowTheFrameStyle) {
    SceneRenderer renderer;
    RenderScene scene = plainScene();
    scene.edit.style.radius = 0.2; // under half a pixel at this size
    EXPECT_FALSE(renderer.live(kScreen, nullptr, 2, scene, kOut)->mask);
    scene.edit.style.frame = ScreenFrame::macbook; // five design units, whatever the radius
    EXPECT_TRUE(renderer.live(kScreen, nullptr, 2, scene, kOut)->mask);
}

TEST(LiveFrame, BubbleOnlyWithCameraShownInBubbleLayout) {
    SceneRenderer renderer;
    RenderScene scene = plainScene();
    // A 4:3 picture, so the square crop expected below has to cut off the sides.
    const QImage camera = test::screenPicture(320, 240);
    EXPECT_FALSE(renderer.live(kScreen, &camera, 2, scene, kOut)->bubble); // hidden
    scene.edit.style.cam.layout = CamStyle::Layout::bubble;
    // The layout now allows a bubble, but there is no camera picture to put in it.
    EXPECT_FALSE(renderer.live(kScreen, nullptr, 2, scene, kOut)->bubble);
    const auto frame = renderer.live(kScreen, &camera, 2, scene, kOut);
    ASSERT_TRUE(frame && frame->bubble);
    // The largest centred square of 320 × 240: 240 wide, starting at (320 - 240) / 2 = 40.
    EXPECT_EQ(frame->bubble->crop, QRectF(40, 0, 240, 240));
    EXPECT_EQ(frame->bubble->mirror, scene.edit.style.cam.mirror);
    EXPECT_FLOAT_EQ(frame->bubble->alpha, 1.0f);
    // The show switch wins over the bubble layout, even with a camera picture present.
    scene.edit.style.cam.show = false;
    EXPECT_FALSE(renderer.live(kScreen, &camera, 2, scene, kOut)->bubble);
    // A removed background needs a person mask where a person finder exists; without one the
    // switch changes nothing and the fast path draws the plain bubble.
    scene.edit.style.cam.show = true;
    scene.edit.style.cam.removeBackground = true;
    // Asks describeLive rather than live, because the reason for a refusal matters here. Where a
    // person finder exists, either a refusal for want of a mask or a bubble carrying one is
    // accepted; a bubble without its mask is not, as it would show the background.
    const auto result = renderer.describeLive(kScreen, &camera, 2, scene, kOut);
    if (!PersonMasks::possible()) {
        ASSERT_TRUE(std::holds_alternative<LiveFrame>(result));
        EXPECT_FALSE(std::get<LiveFrame>(result).bubble->person);
    } else if (auto* why = std::get_if<LiveRefusal>(&result)) {
        EXPECT_EQ(*why, LiveRefusal::noPersonMask);
    } else {
        EXPECT_TRUE(std::get<LiveFrame>(result).bubble->person);
    }
}

} // namespace
} // namespace velmo
