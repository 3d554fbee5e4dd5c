// Building the motion curves of a 30-minute take with 60 Hz cursor samples: focus track, zoom
// path (from the take's automatic zooms) and smoothed cursor path. They are built when a take is
// opened or exported, so the whole set should stay well under 100 ms.

#include "model/auto_zoom.h"
#include "model/cursor_path.h"
#include "model/zoom_path.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

using namespace velmo;

constexpr double kMinutes = 30;

// A wandering pointer, a click every 7 s and on-screen activity twice a second.
const Recording& take() {
    static const Recording r = [] {
        Recording rec;
        rec.duration = kMinutes * 60;
        const auto samples = static_cast<std::size_t>(rec.duration * 60);
        rec.cursor.reserve(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            double t = static_cast<double>(i) / 60;
            CursorSample s;
            s.t = t;
            s.x = 0.5 + 0.35 * std::sin(t * 0.21) * std::cos(t * 0.047);
            s.y = 0.5 + 0.3 * std::sin(t * 0.13 + 1);
            if (i % 600 == 0) s.s = static_cast<int>(i / 600 % 3);
            rec.cursor.push_back(s);
        }
        for (double t = 2; t < rec.duration; t += 7) {
            double x = 0.5 + 0.35 * std::sin(t * 0.21) * std::cos(t * 0.047);
            double y = 0.5 + 0.3 * std::sin(t * 0.13 + 1);
            rec.clicks.push_back(Click{t, x, y});
        }
        for (double t = 0.5; t < rec.duration; t += 0.5) {
            double cx = 0.5 + 0.3 * std::cos(t * 0.05);
            rec.activity.push_back(Activity{t, cx - 0.05, 0.4, cx + 0.05, 0.5, 0.005});
        }
        return rec;
    }();
    return r;
}

void FocusTrackBuild(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AutoZoom::track(take()));
}
BENCHMARK(FocusTrackBuild)->Unit(benchmark::kMillisecond);

void ZoomPathBuild(benchmark::State& state) {
    const FocusTrack track = AutoZoom::track(take());
    const auto zooms = AutoZoom::zooms(take(), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(ZoomPath(zooms, track));
}
BENCHMARK(ZoomPathBuild)->Unit(benchmark::kMillisecond);

void CursorPathBuild(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(CursorPath(take(), 0.5));
}
BENCHMARK(CursorPathBuild)->Unit(benchmark::kMillisecond);

// What opening the take costs: automatic zooms, focus track, zoom path and cursor path.
void AllCurves(benchmark::State& state) {
    for (auto _ : state) {
        auto zooms = AutoZoom::zooms(take(), {});
        FocusTrack track = AutoZoom::track(take());
        ZoomPath path(zooms, track);
        CursorPath cursor(take(), 0.5);
        benchmark::DoNotOptimize(path);
        benchmark::DoNotOptimize(cursor);
    }
    state.counters["zooms"] = static_cast<double>(AutoZoom::zooms(take(), {}).size());
}
BENCHMARK(AllCurves)->Unit(benchmark::kMillisecond);

// Reading the camera for a frame, as the renderer does per frame.
void ZoomPathShared(benchmark::State& state) {
    const FocusTrack track = AutoZoom::track(take());
    const auto zooms = AutoZoom::zooms(take(), {});
    ZoomPath::shared(zooms, track);
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZoomPath::shared(zooms, track).at(t));
        t = std::fmod(t + 1.0 / 60, take().duration);
    }
}
BENCHMARK(ZoomPathShared);

} // namespace
