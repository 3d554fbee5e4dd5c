/*
 * Draws live frames through the CPU and GL back ends and checks the pixels. The parameterised
 * tests run once for each back end through the LivePreview interface: they cover colour ranges,
 * refusals, blending and mirroring, then compare whole scenes with the full renderer. The tests
 * after them cover the GL back end's failure and upload cache, and the fallback in drawPlayback. A
 * draw that returns false must leave the output untouched and its finish callback uncalled, so
 * that the caller can draw the frame in full. GL tests are skipped where no context can be made.
 */
#include "render/preview/cpu_preview.h"
#include "render/preview/gl_preview.h"
#include "render/render_fixtures.h"
#include "render/scene/scene_renderer.h"
#include "support/x_display.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace velmo {
namespace {

// The GL back end needs a display for its context: start Xvfb before the application exists.
void ensureGlApplication() {
    if (!QGuiApplication::instance()) {
        test::ensureXDisplay();
        // The last argument 0 keeps a value already set in the environment, so a run can still
        // choose its own GL driver.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    }
    test::ensureGuiApplication();
}

enum class Backend { cpu, gl };

// Returns null when no GL context can be made; callers check for that and skip.
std::unique_ptr<LivePreview> makePreview(Backend backend) {
    ensureGlApplication();
    if (backend == Backend::cpu) return std::make_unique<CpuPreview>();
    auto gl = std::make_unique<GlPreview>();
    if (!gl->available()) return nullptr;
    return gl;
}

class LivePreviewTest : public ::testing::TestWithParam<Backend> {
protected:
    // Skipping in SetUp keeps the test body from running, so the tests can use preview_ without a
    // null check.
    void SetUp() override {
        preview_ = makePreview(GetParam());
        if (!preview_) GTEST_SKIP() << "No OpenGL context can be made on this machine.";
    }
    std::unique_ptr<LivePreview> preview_;
};

// Builds a picture of one colour: a full-size luma plane and interleaved Cb, Cr pairs at chroma
// size. With both chroma values at 128 the colour is a neutral grey set by y alone.
VideoPlanes flatPlanes(VideoPlanes::Format format, int w, int h, int y, int cb, int cr) {
    VideoPlanes p;
    p.format = format;
    p.width = w;
    p.height = h;
    // Widened before multiplying, so a large picture does not overflow int.
    p.y.assign(static_cast<std::size_t>(w) * h, static_cast<std::uint8_t>(y));
    for (int i = 0; i < p.chromaWidth() * p.chromaHeight(); ++i) {
        p.cbcr.push_back(static_cast<std::uint8_t>(cb));
        p.cbcr.push_back(static_cast<std::uint8_t>(cr));
    }
    return p;
}

// Leaves the layers, mask, cursor and bubble at their defaults, so the screen picture alone is
// drawn.
LiveFrame screenOnly(QRectF src, QRectF to) {
    LiveFrame frame;
    frame.src = src;
    frame.to = to;
    return frame;
}

// Transparent pixels read as 0, while drawn black reads as opaque 0xff000000. The tests rely on
// this to tell an untouched output from a black one.
QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST_P(LivePreviewTest, ConvertsBothRangesAndLeavesUncoveredPixelsBlack) {
    using F = VideoPlanes::Format;
    struct Case {
        F format;
        int y;
        QRgb expected;
    };
    for (const Case& c :
         {Case{F::ycc420Full, 255, qRgb(255, 255, 255)},
          Case{F::ycc420Video, 235, qRgb(255, 255, 255)}, Case{F::ycc420Video, 16, qRgb(0, 0, 0)},
          Case{F::ycc420Full, 0, qRgb(0, 0, 0)}}) {
        const VideoPlanes planes = flatPlanes(c.format, 16, 16, c.y, 128, 128);
        // Twice as wide as the frame's target, so x = 24 lies outside the screen picture and has
        // to come out as opaque black.
        QImage out = canvas({32, 16});
        int finished = 0;
        ASSERT_TRUE(preview_->draw(screenOnly({0, 0, 16, 16}, {0, 0, 16, 16}), planes, nullptr, out,
                                   [&] { ++finished; }));
        EXPECT_EQ(finished, 1);
        // Video range stretches 16 to 235 over 0 to 255: (235 - 16) × 255 / 219 = 255, and 16
        // gives 0. Full range takes 0 and 255 as they are.
        EXPECT_EQ(out.pixel(8, 8), c.expected) << c.y;
        EXPECT_EQ(out.pixel(24, 8), qRgb(0, 0, 0)); // nothing covers it
    }
}

TEST_P(LivePreviewTest, RefusesWhatItCannotDraw) {
    const VideoPlanes planes = flatPlanes(VideoPlanes::Format::ycc420Full, 16, 16, 200, 128, 128);
    VideoPlanes bgra = planes;
    // The data stays as it was; the format alone makes the back end refuse.
    bgra.format = VideoPlanes::Format::bgra;
    LiveFrame withBubble = screenOnly({0, 0, 16, 16}, {0, 0, 16, 16});
    withBubble.bubble = LiveFrame::Bubble{};
    withBubble.bubble->to = {0, 0, 8, 8};
    withBubble.bubble->crop = {0, 0, 16, 16};
    int finished = 0;
    const auto finish = [&] { ++finished; };
    QImage out = canvas({16, 16});
    EXPECT_FALSE(
        preview_->draw(screenOnly({0, 0, 16, 16}, {0, 0, 16, 16}), bgra, nullptr, out, finish));
    EXPECT_FALSE(preview_->draw(withBubble, planes, nullptr, out, finish));
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(out.pixel(4, 4), 0u); // untouched
    // The same frame is accepted once camera planes are given, which shows that their absence
    // caused the refusal above.
    EXPECT_TRUE(preview_->draw(withBubble, planes, &planes, out, finish));
}

TEST_P(LivePreviewTest, LayersBlendPremultipliedAndMirrorFlipsTheBubble) {
    QImage red(4, 4, QImage::Format_ARGB32_Premultiplied);
    red.fill(QColor(255, 0, 0));
    // The screen's target is far smaller than a pixel, so it covers no pixel centre and the layer
    // below stays visible.
    LiveFrame frame = screenOnly({0, 0, 16, 16}, {0, 0, 0.0001, 0.0001});
    // Scaled by 4, the picture covers 16 × 16 pixels. At half opacity over black, red becomes 255
    // × 0.5, about 128; applying the opacity twice would give about 64.
    frame.under.push_back({held(red), QTransform::fromScale(4, 4), 0.5f});
    // A camera whose left half is black and right half white.
    QImage halves(32, 16, QImage::Format_ARGB32_Premultiplied);
    halves.fill(Qt::black);
    // The temporary painter ends with this statement, so the picture is finished before it is
    // converted to planes.
    QPainter(&halves).fillRect(16, 0, 16, 16, Qt::white);
    const VideoPlanes camera = VideoPlanes::fromImage(halves, VideoPlanes::Format::ycc420Full);
    LiveFrame::Bubble b;
    b.to = {20, 0, 16, 16};
    // The crop spans x 8 to 24, black up to 16 and white after it. Mirrored into a bubble starting
    // at x = 20, output pixel 20 shows crop column 23, white, and pixel 35 shows column 8, black.
    b.crop = {8, 0, 16, 16};
    b.mirror = true;
    frame.bubble = b;
    const VideoPlanes screen = flatPlanes(VideoPlanes::Format::ycc420Full, 16, 16, 0, 128, 128);
    QImage out = canvas({40, 16});
    ASSERT_TRUE(preview_->draw(frame, screen, &camera, out));
    EXPECT_NEAR(qRed(out.pixel(8, 8)), 128, 2);
    EXPECT_EQ(qGreen(out.pixel(8, 8)), 0);
    EXPECT_GT(qRed(out.pixel(20, 8)), 240); // left edge shows the crop's right edge
    EXPECT_LT(qRed(out.pixel(35, 8)), 15);
}

// Scenes the fast path takes, drawn by it and by the full renderer from the same planes.
TEST_P(LivePreviewTest, MatchesTheFullRenderer) {
    const QSize capture(640, 360), out(480, 270);
    // The screen uses video range and the camera full range, so the bubble case mixes both
    // conversions in one frame.
    const VideoPlanes screen = VideoPlanes::fromImage(
        test::screenPicture(capture.width(), capture.height()), VideoPlanes::Format::ycc420Video);
    const VideoPlanes camera =
        VideoPlanes::fromImage(test::screenPicture(160, 120), VideoPlanes::Format::ycc420Full);
    struct Case {
        const char* name;
        std::function<void(RenderScene&)> change;
        bool withCamera = false;
    };
    const std::vector<Case> cases = {
        {"plain", [](RenderScene&) {}},
        {"square corners, no shadow",
         [](RenderScene& s) {
             s.edit.style.radius = 0;
             s.edit.style.shadow = 0;
         }},
        {"cropped, zoomed",
         [](RenderScene& s) {
             s.edit.style.crop = {0.05, 0.1, 0.05, 0.02};
             s.edit.zooms.push_back(
                 {.start = 0, .end = 10, .scale = 1.6, .pinned = Point{0.4, 0.6}});
         }},
        {"window frame", [](RenderScene& s) { s.edit.style.frame = ScreenFrame::macOS; }},
        {"camera bubble",
         [](RenderScene& s) { s.edit.style.cam.layout = CamStyle::Layout::bubble; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderScene scene = test::sceneFor(capture);
        scene.live = true;
        scene.edit.style.motionBlur = 0;
        scene.edit.style.cam.layout = CamStyle::Layout::hidden;
        c.change(scene);
        const VideoPlanes* cam = c.withCamera ? &camera : nullptr;
        SceneRenderer renderer;
        // The full renderer gets the pictures converted back from the planes, not the originals,
        // so what the conversion to planes loses is the same on both sides and does not count as a
        // difference.
        const QImage cameraImage = camera.toImage();
        const auto frame =
            renderer.live(capture, c.withCamera ? &cameraImage : nullptr, 5, scene, out);
        ASSERT_TRUE(frame);
        QImage fast = canvas(out);
        ASSERT_TRUE(preview_->draw(*frame, screen, cam, fast));
        const QImage full =
            renderer.draw(screen.toImage(), c.withCamera ? &cameraImage : nullptr, 5, scene, out);
        // The mean catches a slight shift over the whole picture; the count below catches a small
        // area that is clearly wrong, which a mean would hide.
        EXPECT_LT(test::meanDifference(fast, full), 1.5);
        // Per pixel, away from edges where the two paths antialias differently: a pixel counts
        // only when its four neighbours are off as well.
        const auto off = [&](int x, int y) {
            // Positions outside the picture count as off, so pixels on the border can still be
            // counted when their neighbours inside are off.
            if (x < 0 || y < 0 || x >= out.width() || y >= out.height()) return true;
            const QRgb a = fast.pixel(x, y), b = full.pixel(x, y);
            return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b))}) > 4;
        };
        int far = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (off(x, y) && off(x - 1, y) && off(x + 1, y) && off(x, y - 1) && off(x, y + 1))
                    ++far;
        // Allows fewer than 480 × 270 / 500 = 259 such pixels.
        EXPECT_LT(far, out.width() * out.height() / 500) << far;
    }
}

// The generator names the runs Cpu and Gl in the test output instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Backends, LivePreviewTest, ::testing::Values(Backend::cpu, Backend::gl),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                             return param.param == Backend::cpu ? "Cpu" : "Gl";
                         });

// A GPU failure is never taken for a drawn frame: the caller gets false and draws it in full.
TEST(GlPreview, FailureFallsBackToTheFullRenderer) {
    auto preview = makePreview(Backend::gl);
    if (!preview) GTEST_SKIP() << "No OpenGL context can be made on this machine.";
    const VideoPlanes planes = flatPlanes(VideoPlanes::Format::ycc420Full, 16, 16, 255, 128, 128);
    QImage huge = canvas({70000, 2}); // beyond every GL texture size
    int finished = 0;
    EXPECT_FALSE(preview->draw(screenOnly({0, 0, 16, 16}, {0, 0, 16, 2}), planes, nullptr, huge,
                               [&] { ++finished; }));
    EXPECT_EQ(finished, 0);
    // Still transparent: the failed draw wrote nothing into the caller's image.
    EXPECT_EQ(huge.pixel(0, 0), 0u);

    // The next frame of a sane size is drawn again.
    QImage out = canvas({16, 16});
    EXPECT_TRUE(preview->draw(screenOnly({0, 0, 16, 16}, {0, 0, 16, 16}), planes, nullptr, out));
}

TEST(GlPreview, DrawPlaybackUsesTheFullRendererWhenThePreviewFails) {
    // A back end that refuses each frame and counts the attempts, so the fallback can be tested
    // without GL.
    struct Failing : LivePreview {
        int calls = 0;
        bool draw(const LiveFrame&, const VideoPlanes&, const VideoPlanes*, QImage&,
                  const std::function<void()>&) override {
            ++calls;
            return false;
        }
    } failing;
    test::ensureGuiApplication();
    const QSize capture(320, 180), out(160, 90);
    RenderScene scene = test::sceneFor(capture);
    scene.live = true;
    scene.edit.style.motionBlur = 0;
    scene.edit.style.cam.layout = CamStyle::Layout::hidden;
    const VideoPlanes screen =
        VideoPlanes::fromImage(test::screenPicture(320, 180), VideoPlanes::Format::ycc420Video);
    SceneRenderer renderer;
    const QImage drawn = drawPlayback(renderer, &failing, screen, nullptr, 1, scene, out);
    // One call shows that the scene did reach the fast path and that the failed draw was not tried
    // again.
    EXPECT_EQ(failing.calls, 1);
    // The fallback has to equal a direct full render exactly, with no tolerance, since both come
    // from the same renderer and planes.
    EXPECT_EQ(test::meanDifference(drawn, renderer.draw(screen.toImage(), nullptr, 1, scene, out)),
              0);
}

TEST(GlPreview, KeepsAtMostTwentyFiveUploads) {
    ensureGlApplication();
    GlPreview preview;
    if (!preview.available()) GTEST_SKIP() << "No OpenGL context can be made on this machine.";
    const VideoPlanes planes = flatPlanes(VideoPlanes::Format::ycc420Full, 16, 16, 255, 128, 128);
    LiveFrame frame = screenOnly({0, 0, 16, 16}, {0, 0, 16, 16});
    // Keeps the pictures alive through the loop, so a new one cannot take the address of a freed
    // one and pass for it.
    std::vector<SharedImage> images;
    QImage out = canvas({16, 16});
    for (int i = 0; i < 26; ++i) {
        QImage picture(2, 2, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(i, 0, 0));
        images.push_back(held(picture));
        frame.under = {{images.back(), QTransform(), 1.0f}};
        ASSERT_TRUE(preview.draw(frame, planes, nullptr, out));
        // The count grows to 25 at i = 24. The 26th picture, at i = 25, empties the cache before
        // it is stored, which leaves 1 and not 25.
        EXPECT_EQ(preview.bakedCount(), i < 25 ? i + 1 : 1);
    }
}

} // namespace
} // namespace velmo
