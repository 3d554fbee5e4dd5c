// The recording controls on a private X server. Shortcut: a Super+Shift+P press made with XTest
// until the action runs on the main loop (reference: one XSync-style round trip to the same
// server, the least any press costs). Main thread: the real velmo recording a display with its
// panel, top bar and tray item for 10 s, its main thread's CPU time per wall second (reference:
// the same program idle at its library for 10 s). Counters: milliseconds, percent of a core and
// ratios.

#include "platform/desktop/global_keys.h"
#include "platform/fake/event_loop.h"
#include "platform/process/clock.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "support/child_process.h"
#include "support/ui_session.h"
#include "support/xvfb_server.h"
#include "test_paths.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace velmo {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

constexpr int kP = 33, kShift = 50, kSuper = 133;
constexpr int kPresses = 200;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void fake(x11::Connection& x, std::uint8_t type, int code) {
    xcb_test_fake_input(x.get(), type, static_cast<std::uint8_t>(code), XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
}

void roundTrip(x11::Connection& x) {
    free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

void BM_ShortcutPressToAction(benchmark::State& state) {
    std::string skip;
    auto server = test::XvfbServer::start({640, 480, 24}, skip);
    if (!server) {
        state.SkipWithError(skip.c_str());
        return;
    }
    x11::Connection x(server->display());
    EventLoop loop{Clock::monotonic()};
    int pressed = 0;
    auto keys = GlobalKeys::x11(
        loop, {{1, 'p', XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4}},
        [&](std::uint32_t, std::uint32_t) { ++pressed; }, server->display());
    std::vector<double> presses, trips;
    for (auto _ : state) {
        for (int i = 0; i < kPresses; ++i) {
            fake(x, XCB_KEY_PRESS, kSuper);
            fake(x, XCB_KEY_PRESS, kShift);
            const int before = pressed;
            auto t0 = std::chrono::steady_clock::now();
            fake(x, XCB_KEY_PRESS, kP);
            xcb_flush(x.get());
            if (!loop.runUntil([&] { return pressed > before; }, 5)) {
                state.SkipWithError("a press never arrived");
                return;
            }
            presses.push_back(Seconds(std::chrono::steady_clock::now() - t0).count());
            fake(x, XCB_KEY_RELEASE, kP);
            fake(x, XCB_KEY_RELEASE, kShift);
            fake(x, XCB_KEY_RELEASE, kSuper);
            roundTrip(x);
            // A release and a press within the same server millisecond read as auto-repeat.
            std::this_thread::sleep_for(5ms);

            t0 = std::chrono::steady_clock::now();
            roundTrip(x);
            trips.push_back(Seconds(std::chrono::steady_clock::now() - t0).count());
        }
    }
    const double press = median(presses), trip = median(trips);
    state.counters["press_ms"] = press * 1000;
    state.counters["xsync_ms"] = trip * 1000;
    state.counters["ratio"] = trip > 0 ? press / trip : 0;
    state.counters["goal_5ms_met"] = press * 1000 <= 5 ? 1 : 0;
}
BENCHMARK(BM_ShortcutPressToAction)->Iterations(1)->Unit(benchmark::kMillisecond);

// Main-thread CPU seconds of a process (its first thread) so far.
double mainThreadCpu(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double utime = 0, stime = 0;
    // Fields after the name: state is 3rd; utime and stime are the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::atof(f.c_str());
        if (i == 15) stime = std::atof(f.c_str());
    }
    return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double shareOfCore(pid_t pid, std::chrono::seconds span) {
    const double cpu0 = mainThreadCpu(pid);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(span);
    const double wall = Seconds(std::chrono::steady_clock::now() - t0).count();
    return (mainThreadCpu(pid) - cpu0) / wall;
}

void BM_MainThreadWhileRecording(benchmark::State& state) {
    std::string skip;
    test::UiSession::Options options;
    options.tray = true;
    options.sound = false;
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
    auto velmo = session->launch(VELMO_BINARY);
    if (!session->waitForWindow("Brisora Recorder", 60s)) {
        state.SkipWithError("velmo did not start");
        return;
    }
    double idle = 0, recording = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(2s); // start-up work settles
        idle = shareOfCore(velmo->pid(), 10s);
        session->xdotool({"key", "super+shift+r"});
        if (!session->waitForWindow("Recording bar", 30s)) {
            state.SkipWithError("no recording started");
            break;
        }
        std::this_thread::sleep_for(2s);
        recording = shareOfCore(velmo->pid(), 10s);
        test::runCapturing({VELMO_BINARY, "--cli", "record", "stop"}, session->env());
        session->waitForWindow("Brisora Recorder", 60s);
    }
    ::kill(velmo->pid(), SIGTERM);
    velmo->wait(60s);
    state.counters["recording_pct"] = recording * 100;
    state.counters["idle_pct"] = idle * 100;
    state.counters["goal_3pct_met"] = recording * 100 <= 3 ? 1 : 0;
}
BENCHMARK(BM_MainThreadWhileRecording)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
