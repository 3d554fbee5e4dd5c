#include "overlay_test_support.h"
#include "render/layers/cursor_layer.h"
#include "render/scene/render_cache.h"
#include "support/temp_dir.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

namespace velmo {
namespace {

// An output of 1920 × 1080 showing the whole 1920 × 1080 capture unzoomed: k = 1, u = 1.
Framing fullFraming() {
    Framing f;
    f.rect = QRectF(0, 0, 1920, 1080);
    f.center = QPointF(960, 540);
    f.hasScreen = true;
    return f;
}
const QSizeF kOut(1920, 1080);

// The pointer moves right until 1 s, rests until 5 s, then moves again.
RenderScene restingScene() {
    RenderScene scene;
    Recording& r = scene.recording.mutate();
    r.duration = 8;
    r.pixelSize = {1920, 1080};
    r.pointSize = Size{960, 540};
    r.cursorRendered = true;
    for (int i = 0; i <= 480; ++i) {
        const double t = i / 60.0;
        const double x = t < 1 ? 0.2 + 0.2 * t : t < 5 ? 0.4 : 0.4 + 0.05 * (t - 5);
        r.cursor.push_back({t, x, 0.5, {}});
    }
    scene.edit.style.cursor.smoothing = 0;
    scene.edit.style.motionBlur = 0;
    return scene;
}

double alphaAt(RenderCache& cache, const RenderScene& scene, double t) {
    const auto pose = CursorLayer::pose(cache, t, scene, fullFraming(), kOut, 1);
    return pose ? pose->alpha : 0;
}

TEST(CursorLayer, RestingPointerFadesOutAndBackIn) {
    RenderCache cache;
    RenderScene scene = restingScene();
    // Times after the pointer stopped at 1 s, and before it moves again at 5 s; a frame is
    // 1/60 s, so each value may be a frame and a half (0.083) off.
    struct Case {
        double t;
        double alpha;
    };
    const Case cases[] = {{1 + 1.4, 1}, {1 + 1.65, 0.5}, {1 + 1.85, 0},
                          {5 - 0.5, 0}, {5 - 0.15, 0.5}, {5 - 0.03, 1}};
    for (const Case& c : cases)
        EXPECT_NEAR(alphaAt(cache, scene, c.t), c.alpha, 0.09) << c.t;
    scene.edit.style.cursor.hideIdle = false;
    EXPECT_EQ(alphaAt(cache, scene, 4), 1);
}

TEST(CursorLayer, ClickDipShrinksThePointerForAFifthOfASecond) {
    RenderCache cache;
    RenderScene scene = restingScene();
    scene.edit.style.cursor.hideIdle = false;
    scene.recording.mutate().clicks = {{3, 0.4, 0.5}};
    auto unit = [&](double t) {
        return CursorLayer::pose(cache, t, scene, fullFraming(), kOut, 1)->unit;
    };
    const double resting = unit(2.9);
    EXPECT_NEAR(unit(3.1) / resting, 0.82, 1e-9);
    EXPECT_NEAR(unit(3.2) / resting, 1, 1e-9);
    scene.recording.mutate().clicks = {{3.05, 0.4, 0.5}}; // later than t: no effect
    EXPECT_NEAR(unit(3.0) / resting, 1, 1e-9);
}

TEST(CursorLayer, SizeFollowsTheBackingScaleAndStyle) {
    RenderCache cache;
    RenderScene scene = restingScene();
    scene.edit.style.cursor.tilt = false;
    scene.edit.style.cursor.hideIdle = false;
    scene.edit.style.cursor.size = 1.5;
    // Captured at 2× (pixelSize twice pointSize), k 0.5: 18 × 1.5 × 0.5 × 2 = 27 pixels wide.
    const auto pose = CursorLayer::pose(cache, 3, scene, fullFraming(), kOut, 0.5);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->transform.mapRect(QRectF(0, 0, 72, 104)).width(), 27, 1e-6);
    // The hot spot (2, 2 points) lands on the tip.
    const QPointF hot = pose->transform.map(QPointF(8, 8));
    EXPECT_NEAR(hot.x(), pose->tip.x(), 1e-6);
    EXPECT_NEAR(hot.y(), pose->tip.y(), 1e-6);
    EXPECT_NEAR(pose->tip.x(), 0.4 * 1920, 1e-6);
    // An older take without a point size counts as 2×.
    scene.recording.mutate().pointSize.reset();
    EXPECT_NEAR(CursorLayer::pose(cache, 3, scene, fullFraming(), kOut, 0.5)->unit, 1.5, 1e-9);
}

TEST(CursorLayer, PointerShowsUpToATouchBeyondTheCrop) {
    RenderCache cache;
    RenderScene scene = restingScene();
    scene.edit.style.cursor.hideIdle = false;
    scene.edit.style.crop.l = 0.05;
    for (auto& s : scene.recording.mutate().cursor)
        s.x = 0.02;
    EXPECT_FALSE(CursorLayer::pose(cache, 3, scene, fullFraming(), kOut, 1));
    RenderCache other;
    for (auto& s : scene.recording.mutate().cursor)
        s.x = 0.04;
    EXPECT_TRUE(CursorLayer::pose(other, 3, scene, fullFraming(), kOut, 1));
}

TEST(CursorLayer, FastMovesTiltNarrowPointersUpToALimit) {
    RenderCache cache;
    RenderScene scene;
    Recording& r = scene.recording.mutate();
    r.duration = 2;
    r.pixelSize = {1920, 1080};
    // 100 output pixels per 1/60 s to the right.
    for (int i = 0; i <= 120; ++i)
        r.cursor.push_back({i / 60.0, 0.1 + i * 100.0 / 1920, 0.5, {}});
    scene.edit.style.cursor.smoothing = 0;
    scene.edit.style.cursor.hideIdle = false;
    const auto pose = CursorLayer::pose(cache, 0.1, scene, fullFraming(), kOut, 1);
    ASSERT_TRUE(pose);
    EXPECT_NEAR(pose->velocity.x(), 100, 1e-6);
    const QTransform& m = pose->transform;
    // Turned clockwise on the screen (y downwards) by the clamp, 0.32 rad.
    EXPECT_NEAR(std::atan2(m.m12(), m.m11()), 0.32, 1e-9);
}

TEST(CursorLayer, RecordedShapesStayInsideTheTake) {
    test::ensureGuiApplication();
    test::TempDir dir;
    const auto take = dir / "take";
    std::filesystem::create_directories(take / "cursors");
    test::canvas(64, 64, Qt::red).save(QString::fromStdString((take / "cursors/0.png").string()));
    test::canvas(64, 64, Qt::green).save(QString::fromStdString((dir / "secret.png").string()));
    std::filesystem::create_symlink(dir / "secret.png", take / "cursors/1.png");

    RenderScene scene = restingScene();
    scene.folder = FolderHandle::open(take);
    scene.recording.mutate().cursorShapes =
        std::vector<CursorShape>{{"cursors/0.png", 4, 4, 32, 32},
                                 {"cursors/1.png", 4, 4, 32, 32},
                                 {"../secret.png", 4, 4, 32, 32}};
    RenderCache cache;
    const auto own = CursorLayer::sprite(cache, 0, scene);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->first->size(), QSize(64, 64));
    EXPECT_EQ(own->second.w, 32);
    // Decoded once: the next frame gets the very same picture.
    EXPECT_EQ(CursorLayer::sprite(cache, 0, scene)->first, own->first);
    // A link out of the take, a name climbing out, an index past the list: our arrow.
    for (int i : {1, 2, 7}) {
        const auto fallback = CursorLayer::sprite(cache, i, scene);
        ASSERT_TRUE(fallback) << i;
        EXPECT_EQ(fallback->first->size(), QSize(72, 104)) << i;
        EXPECT_TRUE(fallback->second.file.empty()) << i;
    }
}

TEST(CursorLayer, TrackIsBuiltOncePerTakeAndSmoothing) {
    RenderCache cache;
    const RenderScene scene = restingScene();
    const auto a = CursorLayer::path(cache, scene.recording, 0.5);
    EXPECT_EQ(CursorLayer::path(cache, scene.recording, 0.5), a);
    EXPECT_NE(CursorLayer::path(cache, scene.recording, 0.6), a);
}

TEST(CursorLayer, CircleModeIsADiscAroundTheTip) {
    RenderCache cache;
    RenderScene scene = restingScene();
    scene.edit.style.cursor.circle = true;
    scene.edit.style.cursor.hideIdle = false;
    QImage image = test::canvas(1920, 1080, Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    CursorLayer::draw(p, cache, 3, scene, fullFraming(), kOut, 1);
    p.end();
    // unit = 1.5 × 2 = 3, so the circle's radius is 45 pixels around (768, 540).
    EXPECT_LT(test::pixel(image, 768, 540).red(), 200); // the grey disc
    EXPECT_LT(test::pixel(image, 768 + 30, 540).red(), 200);
    EXPECT_EQ(test::pixel(image, 768 + 50, 540), QColor(Qt::white));
}

TEST(CursorLayer, ArrowPicture) {
    test::matchesGolden(CursorLayer::arrow(), "cursor-arrow");
}

} // namespace
} // namespace velmo
