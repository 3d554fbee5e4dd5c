// One 1920 × 1080 frame from a 2560 × 1600 capture: gradient background, padding, rounded
// corners, shadow, a window frame and zoom 1.5. The plain frame runs on one thread; the frames
// with grading, tilt or camera-move blur also run on every core. Layer costs are measured by
// drawing each cached layer as the frame does. Figures are medians of the repetitions.

#include "render/kernels/pixel_kernels.h"
#include "render/scene/grade.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"

#include <QPainter>
#include <benchmark/benchmark.h>
#include <thread>

namespace velmo {
namespace {

// Both the size of the finished frame and the canvas that the layer benchmarks lay out against, so
// the two kinds of figure stay comparable.
const QSize kOut(1920, 1080);

// The static local builds the picture on the first call. Later calls return a QImage sharing the
// same pixels, so asking for it again costs almost nothing until someone writes to it.
QImage capture() {
    static const QImage image = [] {
        QImage img(2560, 1600, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            // qRgb sets alpha to 255, which keeps the pixels valid as premultiplied. Red steps up
            // every 3 columns and wraps to 0 at x = 768; green steps every 2 rows and wraps at y =
            // 512.
            for (int x = 0; x < img.width(); ++x)
                row[x] = qRgb((x / 3) & 255, (y / 2) & 255, ((x ^ y) >> 2) & 255);
        }
        return img;
    }();
    return image;
}

// The 20 s duration leaves room for the one zoom, which runs from 1 to 15 s, and pixelSize must
// match what capture() returns.
RenderScene scene(bool tilt = false) {
    RenderScene s;
    s.recording.mutate().duration = 20;
    s.recording.mutate().pixelSize = {2560, 1600};
    Style& style = s.edit.style;
    style.background = "ocean";
    style.padding = 0.07;
    style.radius = 14;
    style.shadow = 0.6;
    style.frame = ScreenFrame::macOS;
    style.frameTitle = "";
    Zoom zoom;
    zoom.start = 1;
    zoom.end = 15;
    zoom.scale = 1.5;
    zoom.pinned = Point{0.4, 0.45};
    // Without the flag, tilt keeps the default of Zoom.
    if (tilt) zoom.tilt = true;
    s.edit.zooms = {zoom};
    return s;
}

// Both times fall inside the zoom of scene(): 8 is 7 s after its start, 1.15 only 0.15 s after.
constexpr double kSteady = 8;    // zoom settled at 1.5
constexpr double kMoving = 1.15; // zoom still growing: the camera move blurs

// The count belongs to the shared context, so it outlives the benchmark that sets it. That is why
// each one here puts it back to cores() at the end.
void setThreads(int n) {
    RenderContext::shared().setThreads(n);
}
int cores() {
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps the
    // thread count usable.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Draws the same instant over and over with one renderer, so the loop times a repeated frame and
// not the first one.
void frame(benchmark::State& state, const RenderScene& s, double t, int threads) {
    setThreads(threads);
    SceneRenderer renderer;
    const QImage screen = capture();
    renderer.draw(screen, nullptr, t, s, kOut); // fills the caches
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.draw(screen, nullptr, t, s, kOut));
    state.counters["threads"] = threads;
    setThreads(cores());
}

void BM_Frame(benchmark::State& state) {
    frame(state, scene(), kSteady, 1);
}

void BM_FrameGraded(benchmark::State& state) {
    RenderScene s = scene();
    // Takes the sixth look by position, so reordering that list changes what is measured here and
    // in the other grading benchmarks.
    s.edit.style.tone = Tone::looks()[5].tone; // colour changes, vignette and grain
    frame(state, s, kSteady, static_cast<int>(state.range(0)));
}

void BM_FrameTilted(benchmark::State& state) {
    frame(state, scene(true), kSteady, static_cast<int>(state.range(0)));
}

void BM_FrameCameraMoveBlur(benchmark::State& state) {
    frame(state, scene(), kMoving, static_cast<int>(state.range(0)));
}

// --- One layer at a time, single-threaded ---

void layer(benchmark::State& state,
           const std::function<void(SceneRenderer&, QPainter&, const Framing&)>& draw) {
    setThreads(1);
    const RenderScene s = scene();
    SceneRenderer renderer;
    // Computed once, before the loop, so the layout work stays out of the layer figures.
    const Framing f = Framing::compute(s.edit.style, s.edit.zooms, s.track, kSteady,
                                       QSizeF(2560, 1600), QSizeF(kOut));
    QImage target(kOut, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // A new painter for each pass starts with a fresh transform and ends before the next pass
        // opens one on the same target.
        QPainter painter(&target);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        draw(renderer, painter, f);
    }
    setThreads(cores());
}

// Replaces the painter's transform with the camera's, then draws the layer at its own rectangle,
// so the zoom scales it. An empty layer has no image to draw and leaves the painter untouched.
void placed(QPainter& painter, const Layer& l, const Framing& f) {
    if (l.empty()) return;
    painter.setTransform(f.transform(QSizeF(kOut)));
    painter.drawImage(l.rect, *l.image);
}

void BM_LayerBackground(benchmark::State& state) {
    layer(state, [](SceneRenderer& r, QPainter& p, const Framing& f) {
        placed(p, r.background(scene().edit.style, QSizeF(kOut)), f);
    });
}

void BM_LayerShadow(benchmark::State& state) {
    layer(state, [](SceneRenderer& r, QPainter& p, const Framing& f) {
        // The shadow depends on where the framing puts the screen, hence f.rect, which the
        // background does not need.
        placed(p, r.shadowLayer(scene().edit.style, f.rect, QSizeF(kOut)), f);
    });
}

void BM_LayerFrameArt(benchmark::State& state) {
    layer(state, [](SceneRenderer& r, QPainter& p, const Framing& f) {
        // No frame art means nothing is drawn in that pass.
        if (auto l = r.chromeLayer(scene().edit.style, f.rect, QSizeF(kOut))) placed(p, *l, f);
    });
}

// The screen alone: no background, shadow or frame art, corners kept.
void BM_LayerScreen(benchmark::State& state) {
    RenderScene s = scene();
    s.transparent = true;
    s.edit.style.frame = ScreenFrame::none;
    s.edit.style.radius = 0;
    frame(state, s, kSteady, 1);
}

// The radius stays at the 14 from scene(), while BM_LayerScreen sets it to 0, so the gap between
// the two figures is the price of the corners.
void BM_LayerScreenWithCorners(benchmark::State& state) {
    RenderScene s = scene();
    s.transparent = true;
    s.edit.style.frame = ScreenFrame::none;
    frame(state, s, kSteady, 1);
}

void BM_LayerGradeOnly(benchmark::State& state) {
    setThreads(static_cast<int>(state.range(0)));
    SceneRenderer renderer;
    const Tone tone = Tone::looks()[5].tone;
    QImage piece = capture().copy(0, 0, 1920, 1080);
    // An untimed first call, so one-time preparation is not counted.
    renderer.graded(piece, tone, 0);
    for (auto _ : state) {
        // Each pass grades a fresh copy, never the result of the one before. The copying is part
        // of the time.
        QImage img = capture().copy(0, 0, 1920, 1080);
        renderer.graded(img, tone, 0);
        benchmark::DoNotOptimize(img);
    }
    setThreads(cores());
}

void BM_KernelCube(benchmark::State& state) {
    setThreads(1);
    // The cube is built outside the loop, so only applying it is timed. The image is reused too,
    // which keeps the copy out of this figure, unlike in BM_LayerGradeOnly.
    const auto cube = Grade::cube(Tone::looks()[5].tone);
    QImage img = capture().copy(0, 0, 1920, 1080);
    for (auto _ : state)
        applyColorCube(img, cube, Grade::kCubeSize, img.rect());
    setThreads(cores());
}

void BM_KernelGrain(benchmark::State& state) {
    setThreads(1);
    QImage img = capture().copy(0, 0, 1920, 1080);
    for (auto _ : state)
        Grade::grain(img, 0.3, 0.5);
    setThreads(cores());
}

// Process CPU time: Qt's painter spreads some fills over its own threads, and all of it counts.
#define VELMO_FIGURES                                                                              \
    Unit(benchmark::kMillisecond)                                                                  \
        ->MeasureProcessCPUTime()                                                                  \
        ->Repetitions(5)                                                                           \
        ->ReportAggregatesOnly(true)

// The macro starts at Unit(...), so it has to follow an arrow.
BENCHMARK(BM_Frame)->VELMO_FIGURES;
BENCHMARK(BM_KernelCube)->VELMO_FIGURES;
BENCHMARK(BM_KernelGrain)->VELMO_FIGURES;
BENCHMARK(BM_LayerBackground)->VELMO_FIGURES;
BENCHMARK(BM_LayerShadow)->VELMO_FIGURES;
BENCHMARK(BM_LayerFrameArt)->VELMO_FIGURES;
BENCHMARK(BM_LayerScreen)->VELMO_FIGURES;
BENCHMARK(BM_LayerScreenWithCorners)->VELMO_FIGURES;
// Each Arg gives one run, read back through state.range(0): first one thread, then every core. A
// benchmark that reads range(0) must be registered with an Arg.
BENCHMARK(BM_LayerGradeOnly)->Arg(1)->Arg(cores())->VELMO_FIGURES;
BENCHMARK(BM_FrameGraded)->Arg(1)->Arg(cores())->VELMO_FIGURES;
BENCHMARK(BM_FrameTilted)->Arg(1)->Arg(cores())->VELMO_FIGURES;
BENCHMARK(BM_FrameCameraMoveBlur)->Arg(1)->Arg(cores())->VELMO_FIGURES;

} // namespace
} // namespace velmo
