// A plain 1920 × 1080 playback frame from a 1920 × 1080 capture in video-range 4:2:0 planes:
// gradient background, padding, rounded corners, shadow and a steady 1.4× zoom. The live frame
// (description plus drawing) on the CPU back end and on OpenGL (llvmpipe in CI: run under
// `xvfb-run -a` with LIBGL_ALWAYS_SOFTWARE=1) against the full renderer drawing the same scene
// from the already converted picture. `speedup` is the full renderer's time over the
// live frame's, the two drawn in turn frame by frame.

#include "render/preview/cpu_preview.h"
#include "render/preview/gl_preview.h"
#include "render/scene/scene_renderer.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>

namespace velmo {
namespace {

const QSize kOut(1920, 1080);

void ensureApplication() {
    if (QGuiApplication::instance()) return;
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "live_frame_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

const VideoPlanes& screen() {
    static const VideoPlanes planes = [] {
        QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                row[x] = qRgb((x / 3) & 255, (y / 2) & 255, ((x ^ y) >> 2) & 255);
        }
        return VideoPlanes::fromImage(img, VideoPlanes::Format::ycc420Video);
    }();
    return planes;
}

RenderScene scene() {
    RenderScene s;
    s.live = true;
    s.recording.mutate().duration = 20;
    s.recording.mutate().pixelSize = {1920, 1080};
    Style& style = s.edit.style;
    style.background = "ocean";
    style.padding = 0.07;
    style.motionBlur = 0;
    style.cam.layout = CamStyle::Layout::hidden;
    Zoom zoom;
    zoom.start = 0;
    zoom.end = 20;
    zoom.scale = 1.4;
    zoom.pinned = Point{0.4, 0.45};
    s.edit.zooms = {zoom};
    return s;
}

void runLive(benchmark::State& state, LivePreview& preview) {
    SceneRenderer renderer;
    const RenderScene s = scene();
    const VideoPlanes& planes = screen();
    const QSize capture(planes.width, planes.height);
    QImage out(kOut, QImage::Format_ARGB32_Premultiplied);
    // Fills the renderer's caches and uploads the layers once, as the first frame of playback does.
    if (auto first = renderer.live(capture, nullptr, 5, s, kOut))
        preview.draw(*first, planes, nullptr, out);
    // The full renderer draws each frame too, outside the timing, so that both share the
    // machine's load of the moment.
    SceneRenderer full;
    const QImage picture = planes.toImage();
    full.draw(picture, nullptr, 5, s, kOut);
    double t = 5;
    double seconds = 0, fullSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto before = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(full.draw(picture, nullptr, t, s, kOut));
        fullSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto frame = renderer.live(capture, nullptr, t, s, kOut);
        if (!frame || !preview.draw(*frame, planes, nullptr, out)) {
            state.SkipWithError("the live path refused the frame");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        t += 1.0 / 60;
    }
    state.counters["speedup"] = fullSeconds / seconds;
}

void BM_FullRenderer(benchmark::State& state) {
    ensureApplication();
    SceneRenderer renderer;
    const RenderScene s = scene();
    const QImage picture = screen().toImage();
    renderer.draw(picture, nullptr, 5, s, kOut); // fills the caches
    double t = 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.draw(picture, nullptr, t, s, kOut));
        t += 1.0 / 60;
    }
}
BENCHMARK(BM_FullRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, converting the planes first as the fallback of a planar frame does.
void BM_FullRendererFromPlanes(benchmark::State& state) {
    ensureApplication();
    SceneRenderer renderer;
    const RenderScene s = scene();
    renderer.draw(screen().toImage(), nullptr, 5, s, kOut);
    double t = 5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.draw(screen().toImage(), nullptr, t, s, kOut));
        t += 1.0 / 60;
    }
}
BENCHMARK(BM_FullRendererFromPlanes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveFrameCpu(benchmark::State& state) {
    ensureApplication();
    CpuPreview preview;
    runLive(state, preview);
}
BENCHMARK(BM_LiveFrameCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveFrameGl(benchmark::State& state) {
    ensureApplication();
    GlPreview& preview = GlPreview::shared();
    if (!preview.available()) {
        state.SkipWithError("no OpenGL context (run under xvfb-run with a DISPLAY)");
        return;
    }
    state.SetLabel(preview.renderer().toStdString());
    runLive(state, preview);
}
BENCHMARK(BM_LiveFrameGl)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velmo
