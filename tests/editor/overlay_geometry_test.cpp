// Where the recording lands on the preview: the table of placements, the inverse for pins, and
// parity with the renderer's own picture.

#include "editor/overlay_geometry.h"
#include "render/render_fixtures.h"
#include "render/scene/scene_renderer.h"

#include <gtest/gtest.h>
#include <random>

namespace velmo {
namespace {

// Checks OverlayGeometry, which maps between fractions of the recording and fractions of the
// output, in three independent ways. A table gives worked placements for padding, frames, aspects
// and zooms, random setups are mapped there and back, and a mask painted by SceneRenderer is
// measured in pixels. An instance is built from an edit, a recording, a focus track and one moment
// in time, so a placement holds for that moment only.
Recording captured(double w, double h) {
    Recording r;
    r.duration = 30;
    r.pixelSize = {w, h};
    return r;
}

// A zoom long enough that its camera has settled by its middle.
Zoom pinnedZoom(double scale, Point focus) {
    Zoom z;
    z.start = 0;
    z.end = 20;
    z.scale = scale;
    z.pinned = focus;
    return z;
}

void expectRect(Rect got, Rect want, double tolerance) {
    EXPECT_NEAR(got.origin.x, want.origin.x, tolerance);
    EXPECT_NEAR(got.origin.y, want.origin.y, tolerance);
    EXPECT_NEAR(got.size.width, want.size.width, tolerance);
    EXPECT_NEAR(got.size.height, want.size.height, tolerance);
}

TEST(OverlayGeometry, PlacesTheRecordingAsTheRendererDoes) {
    const FocusTrack track; // the centre throughout
    struct Case {
        const char* name;
        Aspect aspect;
        double padding;
        ScreenFrame frame;
        std::vector<Zoom> zooms;
        // The output rectangle may reach past 0 to 1. In "portrait fill" a 16:9 picture 0.56 of
        // the height tall is about 1.77 widths wide, so it starts at (1 - 1.77) / 2, or about
        // -0.385. In the zoom case the camera shows x from 0.5 to 1, so 0.5 lands on 0 and a width
        // of 0.1 doubles to 0.2.
        Rect in, out;
    } cases[] = {
        {"plain",
         Aspect::wide,
         0,
         ScreenFrame::none,
         {},
         {{0.25, 0.25}, {0.5, 0.5}},
         {{0.25, 0.25}, {0.5, 0.5}}},
        {"padding",
         Aspect::wide,
         0.07,
         ScreenFrame::none,
         {},
         {{0, 0}, {1, 1}},
         {{0.07, 0.07}, {0.86, 0.86}}},
        {"laptop",
         Aspect::wide,
         0,
         ScreenFrame::macbook,
         {},
         {{0, 0}, {1, 1}},
         {{85.3333 / 1920, 20.0 / 1080},
          {1749.3333 / 1920, 984.0 / 1080}}}, // 0.0444, 0.0185, 0.9111
        {"portrait fill",
         Aspect::tall,
         0,
         ScreenFrame::none,
         {},
         {{0, 0}, {1, 1}},
         {{-0.38495, 0.22}, {1.76991, 0.56}}},
        {"zoom held at the edge",
         Aspect::wide,
         0,
         ScreenFrame::none,
         {pinnedZoom(2, {0.9, 0.5})},
         {{0.5, 0.5}, {0.1, 0.1}},
         {{0, 0.5}, {0.2, 0.2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Edit edit;
        edit.style.aspect = c.aspect;
        edit.style.padding = c.padding;
        edit.style.frame = c.frame;
        edit.zooms = c.zooms;
        // Ten seconds is the middle of the 20 s zoom, where its camera has come to rest.
        const OverlayGeometry g(edit, captured(1920, 1080), track, 10);
        ASSERT_TRUE(g.hasScreen());
        expectRect(g.toOutput(c.in), c.out, 1e-4);
    }

    // A click on the zoomed preview's middle points at x = 0.75 of the recording.
    Edit zoomed;
    zoomed.style.padding = 0;
    zoomed.zooms = {pinnedZoom(2, {0.9, 0.5})};
    const auto p = OverlayGeometry(zoomed, captured(1920, 1080), track, 10).toRecording({0.5, 0.5});
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, 0.75, 1e-4);
    EXPECT_NEAR(p->y, 0.5, 1e-4);

    // A crop that leaves nothing: no rectangle, nothing to point at.
    Edit cropped;
    cropped.style.crop = {0.6, 0.5, 0, 0};
    const OverlayGeometry none(cropped, captured(1920, 1080), track, 10);
    // With no picture left the mapping gives an empty rectangle and the inverse gives nothing, so
    // callers have to check the optional before using the point.
    EXPECT_EQ(none.toOutput(Rect{{0.1, 0.1}, {0.5, 0.5}}), Rect{});
    EXPECT_FALSE(none.toRecording({0.5, 0.5}));
}

TEST(OverlayGeometry, PinIsTheInverseOfThePlacement) {
    // A fixed seed, so the n printed by a failure leads back to the same setup on the same
    // toolchain.
    std::mt19937 random(20);
    std::uniform_real_distribution<double> unit(0, 1);
    const Aspect aspects[] = {Aspect::wide, Aspect::classic, Aspect::square, Aspect::portrait,
                              Aspect::tall};
    const ScreenFrame frames[] = {ScreenFrame::none, ScreenFrame::macOS, ScreenFrame::windows,
                                  ScreenFrame::browser, ScreenFrame::macbook};
    FocusTrack track;
    for (int i = 0; i < 60; ++i)
        track.xs.push_back(unit(random)), track.ys.push_back(unit(random));
    for (int n = 0; n < 300; ++n) {
        Edit edit;
        edit.style.aspect = aspects[random() % 5];
        edit.style.frame = frames[random() % 5];
        edit.style.padding = 0.15 * unit(random);
        // Each crop value stays below 0.2, so some picture is left and hasScreen() holds for every
        // setup.
        edit.style.crop = {0.2 * unit(random), 0.2 * unit(random), 0.2 * unit(random),
                           0.2 * unit(random)};
        // Odd rounds get a zoom of scale 1 to 3 and even rounds none. The zoom ends at 20 s while
        // the time runs up to 25, so moments of camera movement and moments after the zoom are
        // covered too.
        if (n % 2) edit.zooms = {pinnedZoom(1 + 2 * unit(random), {unit(random), unit(random)})};
        const Recording recording = captured(800 + 2000 * unit(random), 600 + 1200 * unit(random));
        const OverlayGeometry g(edit, recording, track, 25 * unit(random));
        ASSERT_TRUE(g.hasScreen());
        // The point may lie outside what the zoomed camera shows. Its output position is then
        // beyond 0 to 1, and the inverse must still return it without limiting it to the frame.
        const Point p{unit(random), unit(random)};
        const auto back = g.toRecording(g.toOutput(p));
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->x, p.x, 1e-9) << n;
        EXPECT_NEAR(back->y, p.y, 1e-9) << n;
    }
}

TEST(OverlayGeometry, ASolidMaskIsPaintedWhereTheRectangleSays) {
    test::ensureGuiApplication();
    QImage screen(960, 540, QImage::Format_ARGB32_Premultiplied);
    screen.fill(Qt::white);
    RenderScene scene = test::sceneFor(screen.size(), 30);
    Style& style = scene.edit.style;
    // Background and screen are both white, and shadow, ripples and cursor are off, so the mask is
    // the only dark thing in the frame and can be found by brightness alone.
    style.background = "solid";
    style.color = {1, 1, 1};
    style.padding = 0.05;
    style.shadow = 0;
    style.radius = 0;
    style.motionBlur = 0;
    style.ripples = false;
    style.cursor.show = false;
    Mask mask;
    mask.start = 0;
    mask.end = 30;
    mask.kind = MaskKind::solid;
    // On 960 x 540 this is x 384, y 162, width 240 and height 108, so no edge of the mask falls
    // inside a source pixel.
    mask.rect = {{0.4, 0.3}, {0.25, 0.2}}; // whole pixels of the captured picture
    scene.edit.masks = {mask};
    // The focus lies within the mask, which keeps its four edges in the frame, where they can be
    // measured.
    scene.edit.zooms = {pinnedZoom(1.8, {0.45, 0.4})};

    const QSize out(1920, 1080);
    const QImage frame = SceneRenderer().draw(screen, nullptr, 10, scene, out);
    // The bounds start inverted, so the first dark pixel sets all four. If none is found, right
    // stays at -1 and the assertion below stops the test.
    int left = out.width(), top = out.height(), right = -1, bottom = -1;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGreen(frame.pixel(x, y)) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no mask painted";

    // Built from the same edit, recording, track and time as the drawn frame; a different time
    // could mean another camera position.
    const Rect r =
        OverlayGeometry(scene.edit, *scene.recording, *scene.track, 10).toOutput(mask.rect);
    // One output pixel of tolerance allows for softened edges, where the threshold decides which
    // side a pixel counts for.
    EXPECT_NEAR(left, r.origin.x * out.width(), 1);
    EXPECT_NEAR(top, r.origin.y * out.height(), 1);
    // right and bottom are the last dark pixels themselves, so the mask's far edge is one further
    // on.
    EXPECT_NEAR(right + 1, (r.origin.x + r.size.width) * out.width(), 1);
    EXPECT_NEAR(bottom + 1, (r.origin.y + r.size.height) * out.height(), 1);
}

} // namespace
} // namespace velmo
