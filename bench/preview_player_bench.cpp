// The preview player on a 60 s 1080p60 H.264 take with keyframes every 0.5 s as our recordings
// have them (and every 2 s, as imported movies often do, for seeks), against the ffmpeg command
// measured in the same run: an exact seek until its frame is presented (p50, p95) against
// `ffmpeg -ss T -i … -frames:v 1 -f null -` per seek; one frame back; steady playback of a plain
// scene (presented frames per second, dropped share, sound/picture offset p95) against ffmpeg's
// decode-only rate, drawn by the full compositor (/0) and with the scene live as the editor sets it
// while playing, drawn by the live fast path (/1: OpenGL on a graphics processor, else the CPU
// back end); and copying the scene of an hour-long take out of
// its box.
//
// The seek case's first argument is the frames between keyframes, its third whether the take has
// B-frames (3, as most encoders make them; our recordings have none). The seek and playback cases
// run alone and beside one busy loop per core (the seek's second argument, playback's last), as a
// user's machine running a build would. VELMO_BENCH_DIR keeps the fixtures. The machine's
// load changes every figure: say it.

#include "model/auto_zoom.h"
#include "platform/fake/event_loop.h"
#include "render/composition/composition_builder.h"
#include "render/preview/cpu_preview.h"
#include "render/preview/gl_preview.h"
#include "render/preview/preview_player.h"
#include "render/scene/render_scene.h"
#include "support/quiet_process.h"

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmo;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
using test::runQuiet;
using test::secondsOf;

constexpr double kSeconds = 60;

fs::path workDir() {
    const char* text = std::getenv("VELMO_BENCH_DIR");
    fs::path dir = text ? fs::path(text) : fs::temp_directory_path() / "velmo-preview-bench";
    fs::create_directories(dir);
    return dir;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// Frames between keyframes in our recordings at 60 fps.
constexpr int kRecordingKeys = 30;

// The take: screen.mov made once by the ffmpeg command, a scene that fills the output.
struct BenchTake {
    fs::path folder;
    Recording recording;
    Edit edit;
    std::shared_ptr<SceneBox> box;
    CompositionBuilder::Built built;

    BenchTake(int keys, bool reordered)
        : folder(workDir() / ("take-g" + std::to_string(keys) + (reordered ? "-b" : ""))) {
        fs::create_directories(folder);
        const fs::path movie = folder / "screen.mov";
        if (!fs::exists(movie))
            runQuiet({"ffmpeg",      "-y",
                      "-f",          "lavfi",
                      "-i",          "testsrc2=size=1920x1080:rate=60,format=yuv420p",
                      "-f",          "lavfi",
                      "-i",          "sine=frequency=440:sample_rate=48000",
                      "-t",          std::to_string(int(kSeconds)),
                      "-c:v",        "libx264",
                      "-preset",     "veryfast",
                      "-g",          std::to_string(keys),
                      "-bf",         reordered ? "3" : "0",
                      "-c:a",        "aac",
                      "-ac",         "2",
                      movie.string()});
        recording.duration = kSeconds;
        recording.pixelSize = {1920, 1080};
        recording.audioTracks = std::vector<std::string>{"system"};
        recording.cursorRendered = true;
        edit.style.padding = 0;
        edit.style.radius = 0;
        edit.style.shadow = 0;
        RenderScene scene;
        scene.edit = edit;
        scene.recording = recording;
        scene.folder = FolderHandle::open(folder);
        box = std::make_shared<SceneBox>(scene);
        built = CompositionBuilder::make(FolderHandle::open(folder), recording, edit, box,
                                         Size{1920, 1080}, 60, false);
    }
    PreviewItem item() const { return {built.asset, built.video, built.mix(edit)}; }
};

// Drawing needs a GUI application object; no display is needed.
void guiApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "preview_player_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

BenchTake& take(int keys = kRecordingKeys, bool reordered = false) {
    guiApplication();
    static std::map<std::pair<int, bool>, std::unique_ptr<BenchTake>> takes;
    auto& t = takes[{keys, reordered}];
    if (!t) t = std::make_unique<BenchTake>(keys, reordered);
    return *t;
}

struct Player {
    EventLoop loop{Clock::monotonic()};
    PreviewPlayer player;
    explicit Player(LivePreview* live = nullptr, int keys = kRecordingKeys, bool reordered = false)
        : player(loop, makeNullAudioOutput(Clock::monotonic()), live) {
        player.replaceItem(take(keys, reordered).item());
    }

    double seekSeconds(double t) {
        const auto start = Steady::now();
        bool done = false;
        player.seek(t, [&](bool) { done = true; });
        loop.runUntil([&] { return done; }, 30);
        return std::chrono::duration<double>(Steady::now() - start).count();
    }
};

// Spinning threads beside the measured work while it lives.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                std::uint64_t n = 0;
                while (!stop_.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(++n);
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

int cores() {
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

bool haveFfmpeg() {
    return runQuiet({"ffmpeg", "-version"}) == 0;
}

void BM_ExactSeek(benchmark::State& state) {
    if (!haveFfmpeg()) return state.SkipWithError("ffmpeg is not installed");
    const int keys = int(state.range(0));
    const bool reordered = state.range(2) != 0;
    Player p(nullptr, keys, reordered);
    BusyLoops busy(int(state.range(1)));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, kSeconds - 1);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        const double t = at(random);
        ours.push_back(p.seekSeconds(t));
        theirs.push_back(secondsOf({"ffmpeg", "-ss", std::to_string(t), "-i",
                                    (take(keys, reordered).folder / "screen.mov").string(),
                                    "-frames:v", "1", "-f", "null", "-"}));
    }
    state.counters["p50_ms"] = percentile(ours, 0.5) * 1000;
    state.counters["p95_ms"] = percentile(ours, 0.95) * 1000;
    state.counters["ffmpeg_p50_ms"] = percentile(theirs, 0.5) * 1000;
    state.counters["ratio"] = percentile(theirs, 0.5) / std::max(percentile(ours, 0.5), 1e-9);
}
BENCHMARK(BM_ExactSeek)
    ->Args({kRecordingKeys, 0, 0})
    ->Args({kRecordingKeys, cores(), 0})
    ->Args({120, 0, 0})
    ->Args({120, cores(), 0})
    ->Args({120, 0, 1})
    ->Args({120, cores(), 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

void BM_OneFrameBack(benchmark::State& state) {
    Player p;
    std::vector<double> back;
    int k = 600;
    for (auto _ : state) {
        p.seekSeconds(k / 60.0);
        back.push_back(p.seekSeconds((k - 1) / 60.0));
        k += 97;
    }
    state.counters["p50_ms"] = percentile(back, 0.5) * 1000;
    state.counters["p95_ms"] = percentile(back, 0.95) * 1000;
}
BENCHMARK(BM_OneFrameBack)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

void BM_SteadyPlayback(benchmark::State& state) {
    if (!haveFfmpeg()) return state.SkipWithError("ffmpeg is not installed");
    constexpr double kPlay = 5;
    double fps = 0, dropped = 0, offset = 0, reference = 0;
    const bool live = state.range(0) != 0;
    CpuPreview cpu;
    LivePreview* preview = nullptr;
    if (live) {
        preview = GlPreview::forPlayback();
        state.SetLabel(preview ? "gl" : "cpu");
        if (!preview) preview = &cpu;
    }
    BusyLoops busy(int(state.range(1)));
    for (auto _ : state) {
        Player p(preview);
        std::vector<double> offsets;
        p.player.setFrameSink([&](const PreviewFrame& f) {
            offsets.push_back(std::abs(p.player.currentTime() - f.time));
        });
        p.seekSeconds(10);
        take().box->update([&](RenderScene& s) { s.live = live; });
        const auto before = p.player.stats();
        p.player.setRate(1);
        const auto start = Steady::now();
        p.loop.runFor(kPlay);
        const double wall = std::chrono::duration<double>(Steady::now() - start).count();
        p.player.pause();
        take().box->update([](RenderScene& s) { s.live = false; });
        const auto after = p.player.stats();
        const double shown = double(after.presented - before.presented);
        fps = shown / wall;
        dropped = double(after.dropped - before.dropped) /
                  std::max(1.0, shown + double(after.dropped - before.dropped));
        offset = percentile(offsets, 0.95) * 1000;
        const double decode =
            secondsOf({"ffmpeg", "-ss", "10", "-t", std::to_string(kPlay), "-i",
                       (take().folder / "screen.mov").string(), "-an", "-f", "null", "-"});
        reference = kPlay * 60 / decode;
    }
    state.counters["presented_fps"] = fps;
    state.counters["dropped_share"] = dropped;
    state.counters["offset_p95_ms"] = offset;
    state.counters["ffmpeg_decode_fps"] = reference;
}
BENCHMARK(BM_SteadyPlayback)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, cores()})
    ->Args({1, cores()})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// An hour-long take's scene: cursor samples at 60 Hz, a click a second, its focus track.
void BM_SceneBoxGetHourLong(benchmark::State& state) {
    RenderScene scene;
    Recording r;
    r.duration = 3600;
    r.pixelSize = {1920, 1080};
    for (int k = 0; k < 3600 * 60; ++k)
        r.cursor.push_back(CursorSample{k / 60.0, 0.5 + 0.3 * std::sin(k / 300.0), 0.5});
    for (int s = 0; s < 3600; ++s)
        r.clicks.push_back(Click{double(s), 0.5, 0.5});
    scene.track = AutoZoom::track(r);
    scene.recording = std::move(r);
    SceneBox box(scene);
    for (auto _ : state) {
        RenderScene copy = box.get();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SceneBoxGetHourLong)->Unit(benchmark::kMillisecond);

} // namespace
