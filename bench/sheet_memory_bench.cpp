// Memory of the real application with the new-recording sheet open while its main thread is
// starved: velmo on a private Xvfb with openbox opens the sheet (File, New Recording) with the
// test-pattern camera on, then its main thread is pinned to one core beside VELMO_BENCH_LOAD busy
// loops pinned there too (default 2), for VELMO_BENCH_SECONDS (default 60). The same run with
// the camera off is the reference. Counters (MB): resident memory when the sheet has opened, its
// peak and at the end, camera on and off, and on / off at the end; the main thread's share of a
// core starved and, over 10 s before, quiet.

#include "process_watch.h"
#include "support/child_process.h"
#include "support/ui_session.h"
#include "test_paths.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sched.h>
#include <thread>

namespace velmo {
namespace {

using namespace std::chrono_literals;

struct SheetRun {
    double opened = 0, peak = 0, end = 0; // MB
    double quietShare = 0, starvedShare = 0;
    bool ok = false;
};

// Seconds of CPU the thread `tid` of `pid` has used.
double threadCpu(pid_t pid, pid_t tid) {
    return bench::cpuSecondsIn("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                               "/stat");
}

SheetRun run(test::UiSession& session, bool camera, int perCore, double seconds) {
    std::filesystem::create_directories(session.configDir());
    std::ofstream(session.settingsFile())
        << R"({"velmo.countdown":false,"velmo.mode":"display","velmo.mic":false,)"
        << R"("velmo.sys":false,"velmo.camTestPattern":true,"velmo.cam":)"
        << (camera ? "true" : "false") << R"(,"velmo.camID":"test-pattern"})";
    SheetRun r;
    auto velmo = session.launch(VELMO_BINARY);
    const pid_t pid = velmo->pid();
    auto main = session.waitForWindow("Brisora Recorder", 60s);
    std::optional<std::string> sheet;
    for (int tries = 0; main && tries < 3 && !sheet; ++tries) {
        session.key(*main, "ctrl+n");
        sheet = session.waitForWindow("New recording", 20s);
    }
    if (sheet) {
        // The camera's first pictures reach the sheet.
        std::this_thread::sleep_for(3s);
        r.opened = bench::statusField(pid, "VmRSS") / 1024;
        const double quietFrom = threadCpu(pid, pid);
        std::this_thread::sleep_for(10s);
        r.quietShare = (threadCpu(pid, pid) - quietFrom) / 10;
        {
            // The main thread alone shares one core with the busy loops.
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            ::sched_setaffinity(pid, sizeof one, &one);
            bench::Load load(perCore, 0);
            const double from = threadCpu(pid, pid);
            const auto start = std::chrono::steady_clock::now();
            const auto end = start + std::chrono::duration<double>(seconds);
            for (auto next = start; next < end; next += 1s) {
                r.peak = std::max(r.peak, bench::statusField(pid, "VmRSS") / 1024);
                std::this_thread::sleep_until(next + 1s);
            }
            r.starvedShare = (threadCpu(pid, pid) - from) / seconds;
            r.end = bench::statusField(pid, "VmRSS") / 1024;
        }
        r.ok = r.end > 0;
    }
    ::kill(pid, SIGTERM);
    velmo->wait(60s);
    return r;
}

void BM_SheetMemoryStarved(benchmark::State& state) {
    std::string skip;
    auto session = test::UiSession::start({}, skip);
    if (!session) {
        state.SkipWithError(skip.c_str());
        return;
    }
    const int perCore = bench::envNumber("VELMO_BENCH_LOAD", 2);
    const double seconds = bench::envNumber("VELMO_BENCH_SECONDS", 60);
    SheetRun on, off;
    for (auto _ : state) {
        on = run(*session, true, perCore, seconds);
        off = run(*session, false, perCore, seconds);
    }
    if (!on.ok || !off.ok) {
        state.SkipWithError("the sheet did not open");
        return;
    }
    state.counters["busy_on_its_core"] = perCore;
    state.counters["camera_opened_mb"] = on.opened;
    state.counters["camera_peak_mb"] = on.peak;
    state.counters["camera_end_mb"] = on.end;
    state.counters["off_opened_mb"] = off.opened;
    state.counters["off_peak_mb"] = off.peak;
    state.counters["off_end_mb"] = off.end;
    state.counters["end_ratio"] = off.end > 0 ? on.end / off.end : 0;
    state.counters["main_share_quiet"] = on.quietShare;
    state.counters["main_share_starved"] = on.starvedShare;
    state.counters["off_main_share_quiet"] = off.quietShare;
}
BENCHMARK(BM_SheetMemoryStarved)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
