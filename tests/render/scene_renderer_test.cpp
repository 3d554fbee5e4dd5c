/*
 * Draws small made-up scenes through SceneRenderer and checks them by single pixels, by mean
 * difference from a second drawing, or by the identity of cached images. Most tests take a scene
 * sized to the screen picture, change the style, zooms, masks or cuts in its edit, and call draw
 * with a time and an output size. The cache tests call the layer functions directly and compare
 * image pointers or the layer count, since sharing is what they are after. The blend, withAlpha
 * and tilted checks need no renderer, as those functions are static.
 */
#include "render/kernels/screen_blit.h"
#include "render/scene/backgrounds.h"
#include "render/scene/scene_renderer.h"
#include "render_fixtures.h"
#include "support/temp_dir.h"

#include <QPainter>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace velmo {
namespace {

using test::screenPicture;

// Runs background, frame art, border, mask, tone, spotlight and tilt together in one drawing. The
// mask (0 to 10) and the zoom (0 to 8) both span the drawn time of 1.0, so neither is left out.
TEST(SceneRenderer, DrawsEveryLayerOfAGeneratedTake) {
    test::ensureGuiApplication();
    const QImage screen = screenPicture(640, 400);
    RenderScene scene = test::sceneFor(screen.size());
    Style& style = scene.edit.style;
    style.background = "sunset";
    style.frame = ScreenFrame::macOS;
    style.frameTitle = "Quarterly report.txt";
    style.border = 2;
    style.tone = Tone::looks()[4].tone; // split toning and vignette
    // Must follow the assignment of the whole tone above, which would otherwise overwrite the
    // grain.
    style.tone.grain = 0.4;
    Mask mask;
    mask.start = 0;
    mask.end = 10;
    mask.rect = {{0.1, 0.1}, {0.3, 0.2}};
    scene.edit.masks = {mask};
    Zoom zoom;
    zoom.start = 0;
    zoom.end = 8;
    zoom.scale = 1.6;
    zoom.spotlight = true;
    zoom.tilt = true;
    zoom.pinned = Point{0.3, 0.3};
    scene.edit.zooms = {zoom};
    SceneRenderer renderer;
    const QImage frame = renderer.draw(screen, nullptr, 1.0, scene, QSize(480, 270));
    ASSERT_EQ(frame.size(), QSize(480, 270));
    test::TempDir dir;
    const QString path = QString::fromStdString((dir / "frame.png").string());
    ASSERT_TRUE(frame.save(path));
    EXPECT_EQ(QImage(path).size(), QSize(480, 270));
    // Set VELMO_KEEP_FRAME to a file path to get the frame there for viewing. The result of this
    // second save is ignored, so it has no say in whether the test passes.
    if (const char* keep = std::getenv("VELMO_KEEP_FRAME")) frame.save(keep);
    // Opaque everywhere: the background fills the frame.
    EXPECT_EQ(qAlpha(frame.pixel(0, 0)), 255);
    // The last pixel of a 480 × 270 frame; together with the first it covers two opposite corners.
    EXPECT_EQ(qAlpha(frame.pixel(479, 269)), 255);
}

// Shadow and corner radius are set to zero so that every pixel outside the screen is plain blue
// and the screen's edges are straight, which lets single pixels prove its position.
TEST(SceneRenderer, PlainFramePlacesTheScreen) {
    const QImage screen = screenPicture(320, 180);
    RenderScene scene = test::sceneFor(screen.size());
    scene.edit.style.background = "solid";
    scene.edit.style.color = {0, 0, 1};
    scene.edit.style.shadow = 0;
    scene.edit.style.radius = 0;
    scene.edit.style.padding = 0.1;
    SceneRenderer renderer;
    const QImage frame = renderer.draw(screen, nullptr, 0, scene, QSize(320, 180));
    // P = 36, fit = min(144 / 180, 284 / 320) = 0.8: the screen is 256 × 144 at (32, 18).
    EXPECT_EQ(frame.pixel(30, 90), qRgb(0, 0, 255));
    // Each probe lies just outside one edge: x = 30 is two left of 32, y = 16 is two above 18, and
    // x = 290 is two past the right edge at 32 + 256 = 288.
    EXPECT_EQ(frame.pixel(160, 16), qRgb(0, 0, 255));
    EXPECT_EQ(frame.pixel(290, 90), qRgb(0, 0, 255));
    const QImage expected =
        screen.scaled(256, 144, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Leaves out a two-pixel rim, where screen and background may mix: (34, 20) in the frame is
    // (2, 2) in the scaled picture. The allowance of 6 is for the two scalers, which need not
    // agree to the last bit.
    EXPECT_LT(test::meanDifference(frame.copy(34, 20, 252, 140), expected.copy(2, 2, 252, 140)), 6);
}

TEST(SceneRenderer, TranslucentScreenShowsWhatLiesBeneath) {
    QImage screen(320, 180, QImage::Format_ARGB32_Premultiplied);
    // The format is premultiplied, so red 128 with alpha 128 is full red at half cover; red 255
    // here would not be a valid pixel.
    screen.fill(qRgba(128, 0, 0, 128)); // half-transparent red
    RenderScene scene = test::sceneFor(screen.size());
    scene.edit.style.background = "solid";
    scene.edit.style.color = {0, 0, 1};
    scene.edit.style.shadow = 0;
    scene.edit.style.radius = 8;
    SceneRenderer renderer;
    const QImage frame = renderer.draw(screen, nullptr, 0, scene, QSize(320, 180));
    const QRgb middle = frame.pixel(160, 90);
    // Source over solid blue: red stays 128, blue becomes 255 × (1 − 128 / 255) = 127, and alpha
    // 128 + 127 = 255. The allowance of 1 is for rounding.
    EXPECT_NEAR(qRed(middle), 128, 1);
    EXPECT_NEAR(qBlue(middle), 127, 1);
    EXPECT_EQ(qAlpha(middle), 255);
}

TEST(SceneRenderer, CropWithoutAreaDrawsNoScreen) {
    const QImage screen = screenPicture(320, 180);
    RenderScene scene = test::sceneFor(screen.size());
    scene.edit.style.background = "solid";
    scene.edit.style.color = {1, 1, 1};
    // The two fractions add up to 1.1, more than the whole screen, so nothing of it is left to
    // draw.
    scene.edit.style.crop = {0.6, 0.5, 0, 0};
    scene.recording.mutate().cursorRendered = true;
    SceneRenderer renderer;
    const QImage frame = renderer.draw(screen, nullptr, 0, scene, QSize(160, 90));
    // Every seventh pixel each way gives 13 rows of 23 points. ASSERT stops at the first wrong
    // one, so a screen drawn by mistake reports one failure and not hundreds.
    for (int y = 0; y < 90; y += 7)
        for (int x = 0; x < 160; x += 7)
            ASSERT_EQ(frame.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
}

// With the scene transparent, alpha alone tells what was drawn: 0 where background or shadow would
// be, 255 on the screen and on its frame.
TEST(SceneRenderer, TransparentSceneKeepsOnlyTheScreenAndItsFrame) {
    const QImage screen = screenPicture(320, 180);
    RenderScene scene = test::sceneFor(screen.size());
    scene.transparent = true;
    scene.edit.style.frame = ScreenFrame::windows;
    SceneRenderer renderer;
    const QImage frame = renderer.draw(screen, nullptr, 0, scene, QSize(320, 180));
    EXPECT_EQ(qAlpha(frame.pixel(1, 1)), 0);       // no background or shadow
    EXPECT_EQ(qAlpha(frame.pixel(160, 100)), 255); // the screen
    // The title bar sits above the screen.
    const int barY = static_cast<int>(std::round((180 - 180 * 0.86) / 2)) + 2;
    // Row 15 here: 180 × 0.86 = 154.8 leaves 25.2, half of that is 12.6, which rounds to 13, and
    // two more rows step off the bar's upper edge.
    EXPECT_EQ(qAlpha(frame.pixel(160, barY)), 255);
}

// Asking twice with equal style, rectangle and output must give the same image object, so a caller
// that wants to draw on a layer has to copy it first.
TEST(SceneRenderer, CachedLayersAreSharedObjects) {
    SceneRenderer renderer;
    Style style;
    const QSizeF out(320, 180);
    const Layer a = renderer.background(style, out);
    const Layer b = renderer.background(style, out);
    EXPECT_EQ(a.image, b.image); // the same object, not an equal copy
    const QRectF rect(40, 20, 240, 135);
    EXPECT_EQ(renderer.shadowLayer(style, rect, out).image,
              renderer.shadowLayer(style, rect, out).image);
    // Shadows' extents cover the output grown by a tenth on every side.
    EXPECT_EQ(renderer.shadowLayer(style, rect, out).rect, QRectF(-32, -18, 384, 216));
    // This frame style has no shadow layer. The result is then an empty Layer, which callers must
    // test for before they use its image.
    style.frame = ScreenFrame::macbook;
    EXPECT_TRUE(renderer.shadowLayer(style, rect, out).empty());
}

TEST(SceneRenderer, BackdropIsTheLayersBeneathTheScreenLaidAsOne) {
    test::ensureGuiApplication();
    const QSizeF out(320, 180);
    // Fractional on purpose: the layers' edges fall between pixels, where a backdrop that rounded
    // positions differently from the single layers would show it.
    const QRectF rect(40.3, 20.6, 239.5, 134.7);
    auto styled = [](ScreenFrame frame, std::string background, double shadow, double radius,
                     double border) {
        Style style;
        style.frame = frame;
        style.background = std::move(background);
        style.color = {1, 1, 1};
        style.shadow = shadow;
        style.radius = radius;
        style.border = border;
        return style;
    };
    const Style styles[] = {
        Style{},                                           // the default look
        styled(ScreenFrame::windows, "solid", 0.5, 8, 0),  // light frame art on white
        styled(ScreenFrame::macOS, "graphite", 0.5, 8, 0), // dark frame art
        styled(ScreenFrame::none, "ocean", 0, 0, 3),       // a border alone
        styled(ScreenFrame::none, "ocean", 0, 0, 0),       // the background alone
    };
    for (const Style& style : styles) {
        // A new renderer for each style, so no layer cached for an earlier one can take part.
        SceneRenderer renderer;
        // Laid as a frame without a backdrop lays them: the layers' own kernel, unclipped.
        QImage expected = renderer.background(style, out).image->copy();
        // Shadow first, then the frame art over it. A style without frame art gives no chrome
        // layer; value_or turns that into an empty one, skipped just like an empty shadow. The
        // blits draw into a deep copy, so the cached background that backdrop may use below stays
        // as it was.
        for (const Layer& layer : {renderer.shadowLayer(style, rect, out),
                                   renderer.chromeLayer(style, rect, out).value_or(Layer{})})
            if (!layer.empty()) blitStretched(expected, *layer.image, layer.rect, expected.rect());
        const Layer backdrop = renderer.backdrop(style, rect, out);
        ASSERT_FALSE(backdrop.empty());
        ASSERT_EQ(backdrop.image->size(), expected.size());
        // The largest difference in any channel of any pixel. A mean would hide a single wrong row
        // along an edge; a step of 1 is allowed for rounding.
        int worst = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb p = backdrop.image->pixel(x, y), q = expected.pixel(x, y);
                worst =
                    std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        EXPECT_LE(worst, 1) << json::text(style.frame) << " on " << style.background;
    }

    // An unzoomed frame keeps the one picture, not the three it is made of.
    const QImage screen = screenPicture(320, 180);
    SceneRenderer renderer;
    renderer.draw(screen, nullptr, 0, test::sceneFor(screen.size()), QSize(320, 180));
    EXPECT_EQ(renderer.cache().layerCount(), 1u);
}

TEST(SceneRenderer, LayerCacheEmptiesWhenFull) {
    SceneRenderer renderer;
    Style style;
    style.background = "solid";
    for (int i = 0; i < 10; ++i) {
        // Ten reds from 0 to 0.9, so each call needs a layer of its own. With one repeated colour
        // the count would be 1 as well, but without the cache ever having filled.
        style.color = {i / 10.0, 0, 0};
        renderer.background(style, {32, 18});
    }
    // Nine entries were held when the tenth came: emptied first, then the tenth stored.
    EXPECT_EQ(renderer.cache().layerCount(), 1u);
}

// A mask is kept by its proportions, not by its place or size: 24 / 1920 and 12 / 960 are both
// 0.0125 and both rectangles are 16:9, so one picture serves the two.
TEST(SceneRenderer, CornerMasksShareProportions) {
    SceneRenderer renderer;
    const SharedImage big = renderer.maskShape({0, 0, 1920, 1080}, 24, false, true);
    const SharedImage small = renderer.maskShape({100, 50, 960, 540}, 12, false, true);
    ASSERT_TRUE(big);
    EXPECT_EQ(big, small);
    // The longer side becomes 2048 and the other follows: 2048 × 1080 / 1920 = 1152. The shape is
    // in the alpha channel, clear at the rounded corner and opaque in the centre.
    EXPECT_EQ(big->size(), QSize(2048, 1152));
    EXPECT_EQ(qAlpha(big->pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(big->pixel(1024, 576)), 255);
    // No mask comes back for so thin a strip, which would be about half a pixel high at a width of
    // 2048, so callers must be ready for a null image.
    EXPECT_FALSE(renderer.maskShape({0, 0, 4000, 1}, 2, false, false));
    // Small rectangles get the full size too: a 100 × 100 square is made at 2048 × 2048.
    EXPECT_EQ(renderer.maskShape({0, 0, 100, 100}, 10, true, false)->size(), QSize(2048, 2048));
}

// Draws four reference frames on one thread, then has six threads ask a second renderer for the
// same four at once. A cache that mixed up or tore its layers would give a frame far from its
// reference.
TEST(SceneRenderer, SeveralThreadsShareOneRenderer) {
    const QImage screen = screenPicture(320, 200);
    RenderScene scene = test::sceneFor(screen.size());
    scene.edit.style.frame = ScreenFrame::browser;
    scene.edit.style.tone = Tone::looks()[1].tone;
    SceneRenderer reference;
    std::vector<QImage> expected;
    for (int i = 0; i < 4; ++i) {
        RenderScene s = scene;
        s.edit.style.background = std::string(Backgrounds::presets()[i].id);
        s.edit.style.backgroundBlur = 0;
        expected.push_back(reference.draw(screen, nullptr, i * 0.1, s, QSize(200, 112)));
    }
    SceneRenderer shared;
    std::vector<std::future<bool>> runs;
    // launch::async forces real threads, where the default policy could put the work off until
    // get() and run it in turn. The loop variable is captured by value because it changes while
    // the threads run; what is captured by reference outlives them.
    for (int thread = 0; thread < 6; ++thread)
        runs.push_back(std::async(std::launch::async, [&, thread] {
            bool same = true;
            for (int n = 0; n < 12; ++n) {
                // Each thread starts at another background, thread 1 with 1, 2, 3, 0, so at any
                // moment different layers are wanted. Over 12 rounds each thread draws every
                // background three times.
                const int i = (thread + n) % 4;
                RenderScene s = scene;
                s.edit.style.background = std::string(Backgrounds::presets()[i].id);
                const QImage frame = shared.draw(screen, nullptr, i * 0.1, s, QSize(200, 112));
                // Grain of each background differs between renderers; the rest is identical.
                same = same && test::meanDifference(frame, expected[i]) < 3;
            }
            return same;
        }));
    // get() waits for the thread and rethrows an exception from it, so a throw inside draw fails
    // the test as well.
    for (auto& run : runs)
        EXPECT_TRUE(run.get());
}

TEST(SceneRenderer, CameraMoveBlursOnlyWhileTheCameraMoves) {
    const QImage screen = screenPicture(320, 200);
    RenderScene scene = test::sceneFor(screen.size());
    Zoom zoom;
    zoom.start = 1;
    zoom.end = 6;
    zoom.scale = 2;
    zoom.pinned = Point{0.5, 0.5};
    scene.edit.zooms = {zoom};
    SceneRenderer renderer;
    // Works on a copy of the scene, so two calls at the same time differ in motion blur and
    // nothing else.
    auto frameAt = [&](double t, double blur) {
        RenderScene s = scene;
        s.edit.style.motionBlur = blur;
        return renderer.draw(screen, nullptr, t, s, QSize(640, 360));
    };
    // The zoom runs from 1 to 6. At 4 the camera rests and blur must not change a single pixel; at
    // 1.2, just after the start, it is still moving and blur must show.
    EXPECT_EQ(frameAt(4, 0.5), frameAt(4, 0));                                // settled
    EXPECT_GT(test::meanDifference(frameAt(1.2, 0.5), frameAt(1.2, 0)), 0.5); // zooming in
}

// How sharp a picture is: the mean step in grey from each pixel to the next, left to right.
double sharpness(const QImage& image, QRect area) {
    // The area must not be empty and must lie inside the image. QRect's right() is the last column
    // itself, so x stops one short of it because x + 1 is read.
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x)
            sum += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y)));
    // Divides by the full width although a row has one step fewer (799 in 800 pixels). That
    // cancels out as long as values for the same area are compared.
    return sum / (double(area.width()) * area.height());
}

TEST(SceneRenderer, ASlowPanInsideAZoomKeepsTextReadable) {
    test::ensureGuiApplication();
    // A terminal's worth of text, and a point of interest that drifts slowly to the right while
    // the camera is zoomed in: the camera follows it in short pans.
    QImage screen(1280, 720, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    {
        // The block ends the painter before the picture is handed to the renderer. Forty rows 17
        // apart put the last baseline at 18 + 17 × 39 = 681, inside the 720 rows.
        QPainter p(&screen);
        QFont font;
        font.setPixelSize(14);
        p.setFont(font);
        p.setPen(Qt::black);
        for (int row = 0; row < 40; ++row)
            p.drawText(QPoint(10, 18 + 17 * row),
                       "drwxr-xr-x 2 user user 4096 Dec 16 11:58 Documents  Pictures  Videos "
                       "-rw-r--r-- 1 user user 220 .bash_logout");
    }
    RenderScene scene = test::sceneFor(screen.size(), 14);
    FocusTrack track;
    track.id = Uuid::random();
    // Sixty samples a second over 14 seconds and one for the end, 841 in all. x goes from 0.3 by
    // 0.04 a second to 0.7 after ten seconds and then stays.
    for (int i = 0; i <= 14 * 60; ++i) {
        track.xs.push_back(0.3 + 0.04 * std::min(i / 60.0, 10.0));
        track.ys.push_back(0.5);
    }
    scene.track = track;
    Zoom zoom;
    zoom.start = 0.5;
    zoom.end = 12;
    // No pinned point is set, unlike in the other zooms here, so the camera takes its aim from the
    // track.
    zoom.scale = 2;
    scene.edit.zooms = {zoom};
    SceneRenderer renderer;
    const QSize out(1920, 1080);
    // Centred on (960, 540) and well inside the output, so text is measured and not the screen's
    // edge.
    const QRect middle(560, 300, 800, 480);
    double worst = 1;
    for (double t = 4.3; t < 5.0; t += 1 / 30.0) {
        // The same moment without blur is the yardstick. Both drawings share camera position and
        // scaling, so their ratio shows what the blur alone costs.
        RenderScene still = scene;
        still.edit.style.motionBlur = 0;
        const double sharp = sharpness(renderer.draw(screen, nullptr, t, still, out), middle);
        const double blurred = sharpness(renderer.draw(screen, nullptr, t, scene, out), middle);
        // Keeps the worst frame, since one smeared frame in a pan is what a viewer notices; an
        // average could hide it.
        worst = std::min(worst, blurred / sharp);
    }
    EXPECT_GT(worst, 0.6);
}

TEST(SceneRenderer, CutDipAndCursorOnlyFrames) {
    const QImage screen = screenPicture(320, 180);
    RenderScene scene = test::sceneFor(screen.size());
    Cut cut;
    cut.start = 4;
    cut.end = 6;
    scene.edit.cuts = {cut};
    scene.edit.style.smoothCuts = true;
    SceneRenderer renderer;
    struct Case {
        CutStyle style;
        QRgb colour;
    };
    for (const Case& c :
         {Case{CutStyle::black, qRgb(0, 0, 0)}, Case{CutStyle::white, qRgb(255, 255, 255)}}) {
        scene.edit.style.cutStyle = c.style;
        // Inside the cut the dip is whole; far from it there is none.
        const QImage dipped = renderer.draw(screen, nullptr, 5, scene, QSize(160, 90));
        // One probe on the screen and one on the background: the dip has to cover the whole frame.
        // The time 5 is the middle of the cut from 4 to 6.
        EXPECT_EQ(dipped.pixel(80, 45), c.colour);
        EXPECT_EQ(dipped.pixel(2, 2), c.colour);
        EXPECT_NE(renderer.draw(screen, nullptr, 1, scene, QSize(160, 90)).pixel(80, 45), c.colour);
    }
    // A transparent scene never dips.
    scene.transparent = true;
    // The cut style is still white from the loop's last round, and at this same time the corner
    // was opaque white above, so a clear pixel shows that the dip was left out.
    EXPECT_EQ(qAlpha(renderer.draw(screen, nullptr, 5, scene, QSize(160, 90)).pixel(2, 2)), 0);
    // Cursor-only frames hold nothing but ripples and cursor: no screen, no background.
    scene.transparent = false;
    scene.cursorOnly = true;
    // Transparency was switched off again above, so the clear pixels below come from cursorOnly
    // alone. The time 1 lies outside the cut, which keeps the dip out of it.
    const QImage cursorOnly = renderer.draw(screen, nullptr, 1, scene, QSize(160, 90));
    EXPECT_EQ(qAlpha(cursorOnly.pixel(80, 45)), 0);
    EXPECT_EQ(qAlpha(cursorOnly.pixel(2, 2)), 0);
}

TEST(Transitions, Blend) {
    const QSize out(100, 50);
    QImage a(out, QImage::Format_ARGB32_Premultiplied), b(out, QImage::Format_ARGB32_Premultiplied);
    a.fill(qRgb(255, 0, 0));
    b.fill(qRgb(0, 0, 255));
    for (CutStyle style : {CutStyle::crossfade, CutStyle::push, CutStyle::wipe, CutStyle::zoom}) {
        // At 0 the result must equal the first picture everywhere, at 1 the centre must show the
        // second, for each style: a transition may not jump where it meets the plain frames.
        EXPECT_EQ(test::meanDifference(SceneRenderer::blend(a, b, 0, style, out), a), 0)
            << json::text(style);
        EXPECT_EQ(SceneRenderer::blend(a, b, 1, style, out).pixel(50, 25), qRgb(0, 0, 255));
    }
    const QImage fade = SceneRenderer::blend(a, b, 0.5, CutStyle::crossfade, out);
    EXPECT_NEAR(qRed(fade.pixel(10, 10)), 128, 1);
    const QImage push = SceneRenderer::blend(a, b, 0.5, CutStyle::push, out);
    // Halfway, push has moved the red picture left by half the width and the blue one follows from
    // the right, so the seam is at x = 50.
    EXPECT_EQ(push.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(push.pixel(90, 10), qRgb(0, 0, 255));
    const QImage wipe = SceneRenderer::blend(a, b, 0.5, CutStyle::wipe, out);
    // Wipe runs the other way: blue is uncovered from the left while red remains on the right.
    EXPECT_EQ(wipe.pixel(5, 10), qRgb(0, 0, 255));
    EXPECT_EQ(wipe.pixel(95, 10), qRgb(255, 0, 0));
    // The soft edge is centred between pixels 49 and 50.
    EXPECT_NEAR(qRed(wipe.pixel(49, 10)) + qRed(wipe.pixel(50, 10)), 255, 2);
    // Transparent frames stay transparent.
    QImage clear(out, QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    for (CutStyle style : {CutStyle::crossfade, CutStyle::push, CutStyle::wipe, CutStyle::zoom})
        EXPECT_EQ(qAlpha(SceneRenderer::blend(clear, clear, 0.4, style, out).pixel(50, 25)), 0);
    // Half of 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(qAlpha(SceneRenderer::withAlpha(a, 0.5).pixel(0, 0)), 128);
}

// The canvas reaches 30 and 15 beyond the 100 × 50 output on each side, so its lower right corner
// is (130, 65). An amount of 0 must leave the corners there; an amount of 1 must give a
// perspective transform, which no affine one can stand for.
TEST(Tilt, NoAmountLeavesCornersInPlace) {
    const QRectF canvas(-30, -15, 160, 80);
    const QTransform none = SceneRenderer::tilted(0, canvas, {100, 50});
    EXPECT_NEAR(none.map(canvas.topLeft()).x(), -30, 1e-9);
    EXPECT_NEAR(none.map(canvas.bottomRight()).y(), 65, 1e-9);
    const QTransform some = SceneRenderer::tilted(1, canvas, {100, 50});
    EXPECT_FALSE(some.isIdentity());
    EXPECT_TRUE(some.isAffine() == false);
}

} // namespace
} // namespace velmo
