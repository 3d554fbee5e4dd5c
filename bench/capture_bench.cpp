// Screen capture against `ffmpeg -f x11grab`: both record the same changing X display at 60 fps
// into a fragmented QuickTime file with the same H.264 settings, one after the other in the same
// run, with one moving window and 6 or 30 still ones (one of them this process's, one of a hidden
// application: ours leaves both out). Prints the share of expected frames each wrote and the CPU
// time ratio (ours / ffmpeg), also counting the X server's time when VELMO_BENCH_SERVER_PID names
// it, and the peak memory (resident set) of each recording. With PULSE_SERVER set both also record
// the sound server's output (bench/capture_compare.sh starts a private one). Each recording is
// decoded and every picture searched for the moving window: one that misses it ends the bench
// with an error and status 1, as its figures would then be those of a still screen. Needs DISPLAY
// (bench/capture_compare.sh starts an Xvfb of 1920 × 1080 for it); VELMO_BENCH_SECONDS sets the
// length of each recording (default 20).

#include "capture/capture_sink.h"
#include "capture_scene.h"
#include "platform/process/clock.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_screen_capture.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmo {
namespace {

using bench::Animator;
using bench::countFrames;
using bench::cpuSeconds;
using bench::kHeight;
using bench::kRate;
using bench::kWidth;

// Still windows of other applications spread over the screen, the first of this process and the
// second of the hidden application "Hidden".
class Scenery {
public:
    Scenery(const std::string& display, int count) : x_(display) {
        auto* c = x_.get();
        for (int i = 0; i < count; ++i) {
            auto w = xcb_generate_id(c);
            std::uint32_t values[] = {0x203040u + 0x0B1713u * std::uint32_t(i), 1};
            auto x = std::int16_t((i * 173) % (kWidth - 400));
            auto y = std::int16_t((i * 97) % (kHeight - 300));
            xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x_.root(), x, y, 400, 300, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            std::string cls = i == 0 ? "velmo" : i == 1 ? "Hidden" : "Other" + std::to_string(i);
            cls = cls + '\0' + cls + '\0';
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                std::uint32_t(cls.size()), cls.data());
            std::uint32_t pid = i == 0 ? std::uint32_t(::getpid()) : 50000u + std::uint32_t(i);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x_.atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
            xcb_map_window(c, w);
            windows_.push_back(w);
        }
        // Below the moving window, which is made later.
        x11::Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~Scenery() {
        for (auto w : windows_)
            xcb_destroy_window(x_.get(), w);
        xcb_flush(x_.get());
    }

private:
    x11::Connection x_;
    std::vector<xcb_window_t> windows_;
};

// CPU seconds the X server has spent so far, 0 when unknown.
double serverSeconds() {
    const char* pid = std::getenv("VELMO_BENCH_SERVER_PID");
    if (!pid || !*pid) return 0;
    FILE* f = std::fopen(("/proc/" + std::string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buffer[1024] = {};
    auto n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    std::string stat(buffer, n);
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    auto at = stat.rfind(')');
    if (at == std::string::npos) return 0;
    std::vector<double> fields;
    std::size_t i = at + 2;
    while (i < stat.size() && fields.size() < 13) {
        auto end = stat.find(' ', i);
        fields.push_back(std::atof(stat.substr(i, end - i).c_str()));
        if (end == std::string::npos) break;
        i = end + 1;
    }
    if (fields.size() < 13) return 0;
    return (fields[11] + fields[12]) / double(::sysconf(_SC_CLK_TCK));
}

// Whether a sound server was named for the recordings with sound.
bool soundServer() {
    const char* server = std::getenv("PULSE_SERVER");
    return server && *server;
}

// Forgets this process's peak resident set, so the next reading covers only what follows.
void resetPeakMemory() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// This process's peak resident set in MB since the last reset.
double peakMemoryMB() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1) break;
    std::fclose(f);
    return kb / 1024;
}

struct Run {
    double cpu = 0;
    double memory = 0; // peak resident MB
    double server = 0; // the X server's CPU seconds meanwhile
    long frames = 0;
    long received = 0; // pictures the stream delivered (ours only)
    bench::MovingWindowCount window;
};

// Set when a recording missed the moving window: the program then ends with status 1.
bool missedTheWindow = false;

// Why a recording doesn't measure a changing screen, or empty when every picture shows the
// moving window.
std::string windowFault(const char* who, const bench::MovingWindowCount& window) {
    if (!window.read || window.pictures == 0) return std::string(who) + " couldn't be decoded";
    if (window.holding < window.pictures)
        return std::string(who) + " shows the moving window in " + std::to_string(window.holding) +
               " of " + std::to_string(window.pictures) + " pictures";
    return {};
}

Run recordOurs(const std::string& display, const std::filesystem::path& file, double length,
               bool sound) {
    CaptureSink::Config config;
    config.file = file;
    config.pixelSize = {kWidth, kHeight};
    config.pointSize = {kWidth, kHeight};
    config.frameRate = kRate;
    config.system = sound;
    resetPeakMemory();
    CaptureSink sink(config, Clock::monotonic());
    x11::X11ScreenCapture screen(display, std::make_shared<pulse::PulseAudioSources>());
    auto displayID = screen.content().displays.at(0).id;
    StreamConfig stream;
    stream.width = kWidth;
    stream.height = kHeight;
    stream.frameRate = kRate;
    stream.capturesAudio = config.system;
    Animator animator(display);
    double before = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    double serverBefore = serverSeconds();
    auto capture = screen.makeStream(
        {CaptureFilter::Kind::display, displayID, {std::int64_t(::getpid())}, {"Hidden"}}, stream);
    capture->addOutput(&sink, StreamOutputType::screen);
    capture->start();
    sink.arm();
    std::this_thread::sleep_for(std::chrono::duration<double>(length));
    auto end = Clock::monotonic().now();
    capture->stop();
    sink.finish(end);
    double spent = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - before;
    return {spent,
            peakMemoryMB(),
            serverSeconds() - serverBefore,
            countFrames(file, bench::kOpeningSeconds),
            sink.frames(),
            bench::movingWindowIn(file)};
}

Run recordFfmpeg(const std::string& display, const std::filesystem::path& file, double length,
                 bool sound) {
    auto args = bench::x11grabCommand(display, file, length, sound);
    Animator animator(display);
    double serverBefore = serverSeconds();
    pid_t pid = bench::spawn(args);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {cpu,
            double(usage.ru_maxrss) / 1024,
            serverSeconds() - serverBefore,
            done ? countFrames(file, bench::kOpeningSeconds) : -1,
            0,
            done ? bench::movingWindowIn(file) : bench::MovingWindowCount{}};
}

void BM_ScreenCapture1080p60(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state.SkipWithError("DISPLAY is not set: run bench/capture_compare.sh");
        return;
    }
    auto dir = std::filesystem::temp_directory_path() /
               ("velmo-capture-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    double length = bench::recordingSeconds();
    bool sound = state.range(1) != 0;
    if (sound && !soundServer()) {
        state.SkipWithError("PULSE_SERVER is not set: run bench/capture_compare.sh");
        return;
    }
    Run ours, theirs;
    Scenery scenery(display, int(state.range(0)));
    std::string fault;
    try {
        for (auto _ : state) {
            ours = recordOurs(display, dir / "ours.mov", length, sound);
            theirs = recordFfmpeg(display, dir / "ffmpeg.mov", length, sound);
        }
        fault = windowFault("ffmpeg's recording", theirs.window);
        if (const auto own = windowFault("our recording", ours.window); !own.empty()) fault = own;
    } catch (const std::exception& e) {
        fault = e.what();
    }
    std::filesystem::remove_all(dir);
    if (!fault.empty()) {
        missedTheWindow = true;
        state.SkipWithError(fault.c_str());
        return;
    }
    double expected = length * kRate;
    // Frames written count from the end of the opening, where ours repeats pictures.
    double expectedWritten = (length - bench::kOpeningSeconds) * kRate;
    state.counters["written"] = double(ours.frames) / expectedWritten;
    state.counters["captured"] = double(ours.received) / expected;
    state.counters["ffmpeg_written"] = double(theirs.frames) / expectedWritten;
    state.counters["cpu_s"] = ours.cpu;
    state.counters["ffmpeg_cpu_s"] = theirs.cpu;
    state.counters["ratio"] = theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0;
    // The same for each frame written: a tool that writes fewer frames spends less.
    state.counters["ratio_per_frame"] =
        theirs.cpu > 0 && ours.frames > 0 && theirs.frames > 0
            ? (ours.cpu / double(ours.frames)) / (theirs.cpu / double(theirs.frames))
            : 0;
    state.counters["memory_mb"] = ours.memory;
    state.counters["ffmpeg_memory_mb"] = theirs.memory;
    state.counters["memory_ratio"] = theirs.memory > 0 ? ours.memory / theirs.memory : 0;
    state.counters["server_cpu_s"] = ours.server;
    state.counters["ffmpeg_server_cpu_s"] = theirs.server;
    double all = ours.cpu + ours.server, theirsAll = theirs.cpu + theirs.server;
    state.counters["ratio_with_server"] = theirsAll > 0 ? all / theirsAll : 0;
}
// How many still windows stand beside the moving one, and whether the output's sound is recorded
// too. With sound ffmpeg's reader waits on the sound input and leaves frames unwritten, so its
// frame figure comes from the silent cases; its memory is that of its usual queues.
BENCHMARK(BM_ScreenCapture1080p60)
    ->Args({6, 0})
    ->Args({30, 0})
    ->Args({6, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return velmo::missedTheWindow ? 1 : 0;
}
