// Exports a generated 20 s 2560 × 1600 take at 60 fps with the "web" preset, and times the ffmpeg
// command encoding the same source to the same size, codec, bit rate and frame rate in the same
// run. Prints the wall-time and CPU-time ratios (ours / ffmpeg), our peak memory and ffmpeg's and
// the load average, since the machine is shared. VELMO_BENCH_SECONDS shortens the take (default
// 20).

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
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path folder;
    double seconds = 20;
    double ours = 0;         // wall seconds of our export
    double reference = 0;    // wall seconds of the ffmpeg command
    double oursCpu = 0;      // CPU seconds of our export
    double referenceCpu = 0; // CPU seconds of the ffmpeg command
    long peakKiB = 0;        // our peak resident memory
    long referencePeakKiB = 0;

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

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs a shell command; `usage` gets what it and its children used (the peak is the largest).
bool runCommand(const std::string& cmd, rusage& usage) {
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        const double cpu = cpuSeconds();
        f.ours = wallSeconds([&] {
            Exporter::exportMovie(f.folder, recording, edit, scene, *web.shortSide, web.fps,
                                  web.codec, false, std::nullopt, f.folder / "ours.mp4", {});
        });
        f.oursCpu = cpuSeconds() - cpu;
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
        rusage usage{};
        f.reference = wallSeconds([&] {
            if (!runCommand(cmd, usage)) state.SkipWithError("ffmpeg failed");
        });
        f.referenceCpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        f.referencePeakKiB = usage.ru_maxrss;
        state.SetIterationTime(f.reference);
    }
    double load[3] = {};
    getloadavg(load, 3);
    if (f.reference > 0 && f.ours > 0) {
        state.counters["ratio"] = f.ours / f.reference;
        std::printf("export %.1f s (%.1f CPU s), ffmpeg %.1f s (%.1f CPU s): wall ratio %.2f, CPU "
                    "ratio %.2f (aim 1.3 or less)\n",
                    f.ours, f.oursCpu, f.reference, f.referenceCpu, f.ours / f.reference,
                    f.referenceCpu > 0 ? f.oursCpu / f.referenceCpu : 0.0);
        std::printf("peak memory: ours %.0f MB (aim 500 MB or less), ffmpeg's %.0f MB\n",
                    double(f.peakKiB) / 1024, double(f.referencePeakKiB) / 1024);
        std::printf("load average %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
    }
}
BENCHMARK(BM_FfmpegReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
