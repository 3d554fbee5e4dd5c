// Memory of the whole application while it records, against `ffmpeg -f x11grab` in the same run:
// the real velmo (on a private Xvfb of 1920 × 1080 with openbox and a PulseAudio null sink,
// microphone and sound off) records the display at 60 fps while a window moves over it, and
// ffmpeg records the same display beside it with the same H.264 settings, with
// VELMO_BENCH_LOAD busy loops per core running (default 0). Each process's resident memory is
// read every second. Counters (MB): the peak of each, ours at 2, 20 and 100 s, the average over
// the first and the last minute (a third of the run when shorter), so growth shows, ours 10 s
// after the stop with the editor open, and ours / ffmpeg. Also the threads velmo runs while
// recording, and the CPU time each spent recording with ours / ffmpeg. VELMO_BENCH_SECONDS sets
// the recording's length (default 180; the aim holds over 600).

#include "capture_scene.h"
#include "platform/x11/x11_desktop.h"
#include "process_watch.h"
#include "support/child_process.h"
#include "support/ui_session.h"
#include "test_paths.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <numeric>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;

struct Memory {
    std::vector<double> samples; // resident MB, one a second
    double peak = 0;             // MB
    int threads = 0;

    void sample(pid_t pid) {
        const double rss = bench::statusField(pid, "VmRSS") / 1024;
        if (rss <= 0) return;
        samples.push_back(rss);
        peak = std::max(peak, bench::statusField(pid, "VmHWM") / 1024);
        threads = std::max(threads, int(bench::statusField(pid, "Threads")));
    }
    // The average of the first or the last minute (a third of the samples when fewer).
    double average(bool last) const {
        const std::size_t n =
            std::min<std::size_t>(60, std::max<std::size_t>(1, samples.size() / 3));
        if (samples.size() < n) return 0;
        auto from = last ? samples.end() - std::ptrdiff_t(n) : samples.begin();
        return std::accumulate(from, from + std::ptrdiff_t(n), 0.0) / double(n);
    }
};

// CPU seconds of a child that ended, from its usage.
double cpuOf(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_RecordingMemory1080p60(benchmark::State& state) {
    std::string skip;
    test::UiSession::Options options;
    options.width = bench::kWidth;
    options.height = bench::kHeight;
    auto session = test::UiSession::start(options, skip);
    if (!session) {
        state.SkipWithError(skip.c_str());
        return;
    }
    std::uint32_t display = 0;
    {
        x11::Connection x(session->display());
        display = x11::Desktop(x).monitors().front().id;
    }
    std::filesystem::create_directories(session->configDir());
    std::ofstream(session->settingsFile())
        << R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":{"display":{"_0":)" << display
        << R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":false}})";
    const double length = bench::recordingSeconds(180);
    const int perCore = bench::envNumber("VELMO_BENCH_LOAD", 0);
    Memory ours, theirs;
    double cpu = 0, ffmpegCpu = 0, afterStop = 0;
    bool ffmpegDone = false;
    for (auto _ : state) {
        auto velmo = session->launch(VELMO_BINARY);
        if (!session->waitForWindow("Brisora Recorder", 60s)) {
            state.SkipWithError("velmo did not start");
            return;
        }
        {
            bench::Animator animator(session->display());
            bench::Load load(perCore);
            auto start =
                test::runCapturing({VELMO_BINARY, "--cli", "record", "start"}, session->env());
            if (start.status != 0 || !session->waitForWindow("Recording bar", 60s)) {
                state.SkipWithError("no recording started");
                return;
            }
            const double before = bench::processCpuSeconds(velmo->pid());
            // ffmpeg records the same screen at the same time, as the reference.
            pid_t ffmpeg = bench::spawn(bench::x11grabCommand(
                session->display(), session->home() / "ffmpeg.mov", length, false));
            const auto end =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(length);
            int status = 0;
            rusage usage{};
            bool ended = false;
            for (auto next = std::chrono::steady_clock::now(); next < end; next += 1s) {
                ours.sample(velmo->pid());
                if (!ended) theirs.sample(ffmpeg);
                if (!ended && ::wait4(ffmpeg, &status, WNOHANG, &usage) == ffmpeg) ended = true;
                std::this_thread::sleep_until(next + 1s);
            }
            test::runCapturing({VELMO_BINARY, "--cli", "record", "stop"}, session->env());
            cpu = bench::processCpuSeconds(velmo->pid()) - before;
            if (!ended) ended = ::wait4(ffmpeg, &status, 0, &usage) == ffmpeg;
            theirs.peak = std::max(theirs.peak, double(usage.ru_maxrss) / 1024);
            ffmpegCpu = cpuOf(usage);
            ffmpegDone = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        // The editor opens on the take.
        session->waitForWindow("Brisora Recorder", 120s);
        std::this_thread::sleep_for(10s);
        afterStop = bench::statusField(velmo->pid(), "VmRSS") / 1024;
        ::kill(velmo->pid(), SIGTERM);
        velmo->wait(60s);
    }
    if (!ffmpegDone) state.SkipWithError("ffmpeg failed");
    auto at = [&](std::size_t second) {
        return ours.samples.empty() ? 0 : ours.samples[std::min(second, ours.samples.size() - 1)];
    };
    state.counters["busy_per_core"] = perCore;
    state.counters["peak_mb"] = ours.peak;
    state.counters["at_2s_mb"] = at(2);
    state.counters["at_20s_mb"] = at(20);
    state.counters["at_100s_mb"] = at(100);
    state.counters["first_min_mb"] = ours.average(false);
    state.counters["last_min_mb"] = ours.average(true);
    state.counters["after_stop_mb"] = afterStop;
    state.counters["threads"] = ours.threads;
    state.counters["ffmpeg_peak_mb"] = theirs.peak;
    state.counters["ffmpeg_first_min_mb"] = theirs.average(false);
    state.counters["ffmpeg_last_min_mb"] = theirs.average(true);
    state.counters["ratio"] = theirs.peak > 0 ? ours.peak / theirs.peak : 0;
    state.counters["cpu_s"] = cpu;
    state.counters["ffmpeg_cpu_s"] = ffmpegCpu;
    state.counters["cpu_ratio"] = ffmpegCpu > 0 ? cpu / ffmpegCpu : 0;
    state.counters["goal_350mb_met"] = ours.peak <= 350 ? 1 : 0;
}
BENCHMARK(BM_RecordingMemory1080p60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
