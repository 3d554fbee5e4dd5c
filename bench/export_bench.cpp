// Exports a generated 20 s 2560 × 1600 take at 60 fps with the "web" preset, and times the ffmpeg
// command encoding the same source to the same size, codec, bit rate and frame rate in the same
// run. Prints the wall-time ratio (ours / ffmpeg) and our peak memory.
// VELMO_BENCH_SECONDS shortens the take (default 20).

#include "model/auto_zoom.h"
#include "model/edit.h"
#include "model/recording.h"
#include "render/composition/export_preset.h"
#include "render/composition/exporter.h"
#include "wall_time.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path folder;
    double seconds = 20;
    double ours = 0;      // wall seconds of our export
    double reference = 0; // wall seconds of the ffmpeg command
    long peakKiB = 0;     // our peak resident memory

    Fixture() {
        if (const char* s = std::getenv("VELMO_BENCH_SECONDS")) seconds = std::atof(s);
        folder = fs::temp_directory_path() / "velmo-export-bench";
        fs::create_directories(folder);
        const fs::path screen = folder / "screen.mov";
        if (!fs::exists(screen)) {
            const std::string cmd =
                "ffmpeg -v error -y -f lavfi -i testsrc2=size=2560x1600:rate=60:duration=" +
                std::to_string(seconds) +
                " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" + screen.string() +
                "'";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make the take\n");
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ExportWeb(benchmark::State& state) {
    Fixture& f = fixture();
    static int argc = 1;
    static char name[] = "export_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
    Recording recording;
    recording.duration = f.seconds;
    recording.pixelSize = {2560, 1600};
    const Edit edit; // the default look: background, padding, rounded corners, shadow
    RenderScene scene;
    scene.edit = edit;
    scene.recording = recording;
    scene.track = AutoZoom::track(recording);
    const ExportPreset& web = *exportPreset("web");
    for (auto _ : state) {
        f.ours = wallSeconds([&] {
            Exporter::exportMovie(f.folder, recording, edit, scene, *web.shortSide, web.fps,
                                  web.codec, false, std::nullopt, f.folder / "ours.mp4", {});
        });
        state.SetIterationTime(f.ours);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    f.peakKiB = usage.ru_maxrss;
    state.counters["peak_MB"] = double(f.peakKiB) / 1024;
}
BENCHMARK(BM_ExportWeb)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_FfmpegReference(benchmark::State& state) {
    Fixture& f = fixture();
    const ExportPreset& web = *exportPreset("web");
    const std::int64_t bitrate = exportVideoBitrate({1920, 1080}, web.fps, web.codec);
    const std::string cmd = "ffmpeg -v error -y -i '" + (f.folder / "screen.mov").string() +
                            "' -vf scale=1920:1080 -r " + std::to_string(web.fps) +
                            " -c:v libx264 -preset fast -b:v " + std::to_string(bitrate) + " -g " +
                            std::to_string(2 * web.fps) + " -c:a aac -b:a 192k -ar 48000 -ac 2 '" +
                            (f.folder / "reference.mp4").string() + "'";
    for (auto _ : state) {
        f.reference = wallSeconds([&] {
            if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        });
        state.SetIterationTime(f.reference);
    }
    if (f.reference > 0 && f.ours > 0) {
        state.counters["ratio"] = f.ours / f.reference;
        std::printf("export %.1f s, ffmpeg %.1f s: ratio %.2f (aim 1.5 or less); our peak memory "
                    "%.0f MB (aim 600 MB or less)\n",
                    f.ours, f.reference, f.ours / f.reference, double(f.peakKiB) / 1024);
    }
}
BENCHMARK(BM_FfmpegReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
