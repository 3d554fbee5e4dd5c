// Exports generated takes with the default look and, in the same run, times ffmpeg doing the same
// job: decode, scale the picture to its framed size, pad it onto the background, and encode with
// the exporter's own x264 settings (preset fast, lookahead 10, its thread count, bit rate and
// keyframe interval) at the same frame rate, with the same sound. Prints wall, CPU and peak
// memory ratios (ours / ffmpeg) with the kernel's share (page faults, context switches, system
// time) and the load average, since the machine is shared.
//
// Cases: a 2560 × 1600 take at 60 fps exported with the "web" preset (1080p30), and a 1920 × 1080
// take at 60 fps exported at 1080p60. VELMO_BENCH_SECONDS sets the takes' length (default 20).

#include "model/aspect.h"
#include "model/auto_zoom.h"
#include "model/edit.h"
#include "model/recording.h"
#include "render/composition/export_preset.h"
#include "render/composition/exporter.h"
#include "render/scene/framing.h"
#include "wall_time.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    int width, height, rate; // the take
    double shortSide;        // the export
    int fps;
};

constexpr Case kCases[] = {
    {"2560x1600 take, web preset (1080p30)", 2560, 1600, 60, 1080, 30},
    {"1080p60 take, 1080p60 export", 1920, 1080, 60, 1080, 60},
};

// What one run used: wall and CPU seconds, peak resident memory, and the kernel's part.
struct Usage {
    double wall = 0, cpu = 0, system = 0;
    double peakMB = 0;
    long faults = 0, switches = 0;
};

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

Usage fromRusage(const rusage& r) {
    Usage u;
    u.cpu = seconds(r.ru_utime) + seconds(r.ru_stime);
    u.system = seconds(r.ru_stime);
    u.faults = r.ru_minflt + r.ru_majflt;
    u.switches = r.ru_nvcsw + r.ru_nivcsw;
    u.peakMB = double(r.ru_maxrss) / 1024;
    return u;
}

// A field of /proc/<pid>/status ("self" for this process), the rest of its line.
std::string statusField(const std::string& pid, const std::string& field) {
    std::ifstream status("/proc/" + pid + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return line.substr(field.size());
    return {};
}

// A figure of this process's memory, in MB.
double statusMB(const std::string& field) {
    return std::atof(statusField("self", field).c_str()) / 1024;
}

// This process's peak resident memory since the last reset.
double peakMB() {
    return statusMB("VmHWM:");
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory of process `pid` in MB once it runs another program; 0 while it is
// still this program's forked copy, whose figure counts this process's pages.
double processPeakMB(pid_t pid) {
    const std::string id = std::to_string(pid);
    if (statusField(id, "Name:") == statusField("self", "Name:")) return 0;
    return std::atof(statusField(id, "VmHWM:").c_str()) / 1024;
}

// Runs a command through the shell, which becomes it; what it used. Its peak memory is read
// while it runs: the kernel's figure for a child counts the pages it shared with this process
// when forked, which would hide a program smaller than this one.
bool runCommand(const std::string& cmd, Usage& usage) {
    rusage r{};
    int status = 0;
    double peak = 0;
    usage.wall = wallSeconds([&] {
        const pid_t pid = fork();
        if (pid < 0) return;
        if (pid == 0) {
            const std::string exec = "exec " + cmd;
            execl("/bin/sh", "sh", "-c", exec.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (;;) {
            const pid_t done = wait4(pid, &status, WNOHANG, &r);
            if (done == pid) break;
            if (done < 0) {
                status = -1;
                break;
            }
            peak = std::max(peak, processPeakMB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const double wall = usage.wall;
    usage = fromRusage(r);
    usage.wall = wall;
    usage.peakMB = peak;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double benchSeconds() {
    const char* s = std::getenv("VELMO_BENCH_SECONDS");
    return s && std::atof(s) > 0 ? std::atof(s) : 20;
}

fs::path makeTake(const Case& c, double length) {
    const fs::path folder = fs::temp_directory_path() / "velmo-export-bench";
    fs::create_directories(folder);
    const fs::path screen = folder / "screen.mov";
    {
        const std::string cmd =
            "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" +
            std::to_string(c.height) + ":rate=" + std::to_string(c.rate) +
            ":duration=" + std::to_string(length) +
            " -f lavfi -i sine=frequency=440:duration=" + std::to_string(length) +
            " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" + screen.string() + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make the take\n");
    }
    return folder;
}

// The exporter's x264 settings as ffmpeg options.
std::string encoderOptions(const Case& c, Size out) {
    const std::int64_t bitrate = Exporter::videoBitrate(out, c.fps, ExportCodec::h264);
    const int threads = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
    return "-c:v libx264 -preset fast -rc-lookahead 10 -threads " + std::to_string(threads) +
           " -b:v " + std::to_string(bitrate) + " -g " + std::to_string(2 * c.fps) +
           " -keyint_min 25";
}

// The ffmpeg command doing the exporter's job on the take.
std::string referenceCommand(const Case& c, const fs::path& folder, const RenderScene& scene) {
    const Size out = aspectSize(scene.edit.style.aspect, c.shortSide);
    const QRectF framed = Framing::compute(scene.edit.style, {}, scene.track, 0,
                                           QSizeF(c.width, c.height), QSizeF(out.width, out.height))
                              .rect;
    auto even = [](double v) { return std::to_string(2 * int(v / 2)); };
    const int w = 2 * int(framed.width() / 2), h = 2 * int(framed.height() / 2);
    const int x = 2 * int((out.width - w) / 4), y = 2 * int((out.height - h) / 4);
    const RGB& bg = scene.edit.style.color;
    char colour[16];
    std::snprintf(colour, sizeof colour, "0x%02x%02x%02x", int(bg.r * 255), int(bg.g * 255),
                  int(bg.b * 255));
    return "ffmpeg -v error -y -i '" + (folder / "screen.mov").string() +
           "' -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
           ",pad=" + even(out.width) + ":" + even(out.height) + ":" + std::to_string(x) + ":" +
           std::to_string(y) + ":color=" + colour + ",fps=" + std::to_string(c.fps) +
           ",format=yuv420p " + encoderOptions(c, out) + " -c:a aac -b:a 192k -ar 48000 -ac 2 '" +
           (folder / "reference.mp4").string() + "'";
}

// ffmpeg generating pictures of the export's size, encoded with the exporter's settings or not
// at all: the difference in peak memory is what the encoder itself holds.
std::string generatorCommand(const Case& c, const RenderScene& scene, double length, bool encode) {
    const Size out = aspectSize(scene.edit.style.aspect, c.shortSide);
    return "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(int(out.width)) + "x" +
           std::to_string(int(out.height)) + ":rate=" + std::to_string(c.fps) +
           ":duration=" + std::to_string(length) + " -vf format=yuv420p " +
           (encode ? encoderOptions(c, out) : std::string()) + " -f null -";
}

void BM_Export(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    static int argc = 1;
    static char name[] = "export_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);

    const double length = benchSeconds();
    const fs::path folder = makeTake(c, length);
    Recording recording;
    recording.duration = length;
    recording.pixelSize = {double(c.width), double(c.height)};
    const Edit edit; // the default look: background, padding, rounded corners, shadow
    RenderScene scene;
    scene.edit = edit;
    scene.recording = recording;
    scene.track = AutoZoom::track(recording);

    Usage ours, reference, encoderOnly, generatorOnly;
    double residentBefore = 0; // libraries and the application, before the export starts
    for (auto _ : state) {
        resetPeak();
        residentBefore = statusMB("VmRSS:");
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        ours.wall = wallSeconds([&] {
            Exporter::exportMovie(folder, recording, edit, scene, c.shortSide, c.fps,
                                  ExportCodec::h264, false, std::nullopt, folder / "ours.mp4", {});
        });
        getrusage(RUSAGE_SELF, &after);
        const Usage a = fromRusage(after), b = fromRusage(before);
        ours.cpu = a.cpu - b.cpu;
        ours.system = a.system - b.system;
        ours.faults = a.faults - b.faults;
        ours.switches = a.switches - b.switches;
        ours.peakMB = peakMB();
        state.SetIterationTime(ours.wall);
        if (!runCommand(referenceCommand(c, folder, scene), reference) ||
            !runCommand(generatorCommand(c, scene, length, true), encoderOnly) ||
            !runCommand(generatorCommand(c, scene, length, false), generatorOnly))
            state.SkipWithError("ffmpeg failed");
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (reference.wall <= 0 || reference.cpu <= 0 || reference.peakMB <= 0) return;
    state.counters["wall_ratio"] = ours.wall / reference.wall;
    state.counters["cpu_ratio"] = ours.cpu / reference.cpu;
    state.counters["memory_ratio"] = ours.peakMB / reference.peakMB;

    double load[3] = {};
    getloadavg(load, 3);
    std::printf("%s, %.0f s:\n", c.name, length);
    std::printf("  wall    ours %6.1f s    ffmpeg %6.1f s    ratio %.2f (aim 1.15 or less)\n",
                ours.wall, reference.wall, ours.wall / reference.wall);
    std::printf("  CPU     ours %6.1f s    ffmpeg %6.1f s    ratio %.2f (aim 1.3 or less)\n",
                ours.cpu, reference.cpu, ours.cpu / reference.cpu);
    std::printf("  memory  ours %6.0f MB   ffmpeg %6.0f MB   ratio %.2f (aim 300 MB or less)\n",
                ours.peakMB, reference.peakMB, ours.peakMB / reference.peakMB);
    std::printf("  ours before the export %.0f MB (libraries and the application)\n",
                residentBefore);
    std::printf("  x264 alone with these settings holds %.0f MB (ffmpeg generating the same "
                "pictures: %.0f MB with x264, %.0f MB without)\n",
                encoderOnly.peakMB - generatorOnly.peakMB, encoderOnly.peakMB,
                generatorOnly.peakMB);
    std::printf("  kernel  ours %ldk faults, %ldk switches, %.1f s system; ffmpeg %ldk, %ldk, "
                "%.1f s\n",
                ours.faults / 1000, ours.switches / 1000, ours.system, reference.faults / 1000,
                reference.switches / 1000, reference.system);
    std::printf("  load average %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                std::thread::hardware_concurrency());
    std::fflush(stdout);
}
BENCHMARK(BM_Export)
    ->DenseRange(0, int(std::size(kCases)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
