/*
 * Checks the compositor against pictures drawn directly with SceneRenderer. A scene travels in a
 * shared SceneBox inside an instruction, a request brings the source images by track number, and
 * compose must give the same pixels as drawing both sides of a cut by hand and blending them. The
 * other tests cover requests that cannot be drawn, which must still be answered, and updates of
 * one SceneBox from two threads.
 */
#include "render/composition/velmo_compositor.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace velmo {
namespace {

ImageBuffer solid(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    return ImageBuffer::make(320, 200, [&](std::uint8_t* data, int stride) {
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                // Rows are stepped by the stride, which may be larger than 320 × 4 bytes.
                std::uint8_t* p = data + y * stride + x * 4;
                // A gradient, so a zoom changes the picture.
                p[0] = std::uint8_t(b ^ x);
                // The cast keeps the low eight bits. In the line above x passes 255, so for b = 10
                // and x = 300 the value 294 becomes 38.
                p[1] = std::uint8_t(g ^ y);
                // Red is the same everywhere, so it tells the two test images apart at any pixel.
                p[2] = r;
                p[3] = 255;
            }
    });
}

RenderScene seamScene() {
    RenderScene scene;
    scene.recording.mutate().duration = 6;
    scene.recording.mutate().pixelSize = {320, 200};
    Edit& e = scene.edit;
    // Source 0..2 s at double speed, a cut from 2 to 3 s, then plain material: the seam sits at
    // finished 1 s, with a speed piece on its outgoing side.
    e.speeds = {Speed{Uuid::random(), 0, 2, 2, false}};
    e.cuts = {Cut{Uuid::random(), 2, 3}};
    // The zoom makes the picture depend on the time it is drawn for; without it, drawing at source
    // 1.8 s or 1.9 s could look the same and the test could not tell them apart.
    Zoom zoom;
    zoom.start = 1.5;
    zoom.end = 4;
    zoom.scale = 3;
    zoom.pinned = Point{0.3, 0.3};
    e.zooms = {zoom};
    e.style.smoothCuts = true;
    e.style.cutStyle = CutStyle::crossfade;
    // Built last, because it takes the cuts and speeds set above. The 6 is the recording's
    // duration again.
    scene.map = TimeMap(6, e.cuts, e.speeds, {}, 0, 0);
    return scene;
}

// QImage's comparison also fails on different pixel formats, so both sides are brought to one
// format first.
bool same(const QImage& a, const QImage& b) {
    return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
           b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(VelmoCompositor, BlendedCutNextToASpeedPieceDrawsTheMainSideAtTheMapsSourceTime) {
    const RenderScene scene = seamScene();
    const auto seams = scene.map->seams();
    ASSERT_EQ(seams.size(), 1u);
    const TimeMap::Seam seam = seams[0];
    ASSERT_DOUBLE_EQ(seam.at, 1.0);
    auto box = std::make_shared<SceneBox>(scene);
    // Covers finished 0.75 to 1.25 s, which is the seam at 1 s with 0.25 s on either side. Track 1
    // is the main picture and track 2 the far side of the cut.
    const VelmoInstruction instruction(
        {RationalTime::fromSeconds(0.75, 6000), RationalTime::fromSeconds(0.5, 6000)}, box, 1,
        std::nullopt, VelmoInstruction::Seam{seam, 0.25, 2});
    const ImageBuffer screen = solid(10, 20, 200), far = solid(200, 20, 10);
    const QSize out(320, 180);
    // Two renderers, so nothing one of them keeps between draws can influence the other.
    SceneRenderer renderer, check;
    for (double t : {0.9, 1.1}) {
        FrameRequest request;
        request.time = RationalTime::fromSeconds(t, 48000);
        request.sources = {{1, screen}, {2, far}};
        const auto frame = VelmoCompositor::compose(renderer, instruction, request, out);
        ASSERT_TRUE(frame);
        // p runs from 0 to 1 across the blend: 0.3 at t = 0.9 and 0.7 at t = 1.1.
        const double delta = t - seam.at, p = (delta + 0.25) / 0.5;
        // The map gives 1.8 s for t = 0.9, because of the double speed, and 3.1 s for t = 1.1. The
        // far side is drawn at 2.9 s and 2.1 s, both inside the material that was cut out.
        const double ts = scene.map->source(t);
        const QImage main = check.draw(wrapFrame(screen), nullptr, ts, scene, out);
        const QImage side = check.draw(
            wrapFrame(far), nullptr, t < seam.at ? seam.to + delta : seam.from + delta, scene, out);
        // The outgoing picture always goes first, so the main image changes its place at the seam.
        const QImage expected = t < seam.at
                                    ? SceneRenderer::blend(main, side, p, CutStyle::crossfade, out)
                                    : SceneRenderer::blend(side, main, p, CutStyle::crossfade, out);
        EXPECT_TRUE(same(*frame, expected)) << t;
        // Only the outgoing side can show this: after the seam the material plays at normal speed,
        // and the map and the plain offset agree on 3.1 s.
        if (t < seam.at) {
            // The rate-1 offset from the seam lands elsewhere next to a speed piece.
            const QImage wrong =
                check.draw(wrapFrame(screen), nullptr, seam.from + delta, scene, out);
            EXPECT_FALSE(
                same(*frame, SceneRenderer::blend(wrong, side, p, CutStyle::crossfade, out)));
        }
    }
}

TEST(VelmoCompositor, MissingScreenFrameOrInstructionFailsTheRequest) {
    auto box = std::make_shared<SceneBox>(RenderScene{});
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {64, 36};
    video->instructions.emplace_back(TimeSpan{RationalTime::zero(), RationalTime{60, 60}}, box, 1,
                                     std::nullopt, std::nullopt);
    VelmoCompositor compositor(video);
    std::promise<std::optional<ComposedFrame>> missing, wrong, fine;
    FrameRequest request;
    // The request has no source images yet, so track 1 is missing.
    compositor.startRequest(request, [&](auto image) { missing.set_value(std::move(image)); });
    // The composition has a single instruction, at index 0. The image is supplied now, so only the
    // index is wrong.
    request.instruction = 5;
    request.sources[1] = solid(0, 0, 0);
    compositor.startRequest(request, [&](auto image) { wrong.set_value(std::move(image)); });
    request.instruction = 0;
    compositor.startRequest(request, [&](auto image) { fine.set_value(std::move(image)); });
    // get() blocks until the callback has run, so a request that is never answered hangs the test
    // here.
    EXPECT_FALSE(missing.get_future().get());
    EXPECT_FALSE(wrong.get_future().get());
    const auto frame = fine.get_future().get();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image.size(), QSize(64, 36));
}

// Each update reads the duration and writes it back, so an update that let the other thread in
// between would lose additions and end below 10000. Whole numbers of this size are exact in a
// double.
TEST(SceneBox, ChangesMadeAtOnceByTwoThreadsAreAllKept) {
    SceneBox box(RenderScene{});
    auto add = [&](int n) {
        for (int i = 0; i < n; ++i)
            box.update([](RenderScene& s) { s.recording.mutate().duration += 1; });
    };
    std::thread a(add, 5000), b(add, 5000);
    a.join();
    b.join();
    EXPECT_EQ(box.get().recording->duration, 10000);
}

} // namespace
} // namespace velmo
