// Screen capture on a Wayland desktop against GStreamer reading the same portal stream: on a
// private headless sway desktop the portal shares a 1920 × 1080 monitor that changes 60 times a
// second (the tests' screen-cast backend; the wlroots one needs a GPU); ours records it through
// the portal and PipeWire with the recorder's H.264 settings, then `pipewiresrc ! videoconvert !
// x264enc` records a stream of the same portal for as long. Prints the share of 60 fps ticks each
// wrote, the share the stream itself delivered (counted as it arrives, nothing encoded) and the
// CPU time ratio (ours / GStreamer's). VELMO_BENCH_SECONDS sets the length (20).
//
// BM_GnomeCapture1080p60 does the same on GNOME's own screen cast (a private headless
// gnome-shell with a 1920 × 1080 virtual monitor, software rendering, a window animating at 60 fps
// on it), once on a quiet machine and once beside two busy loops per core (its argument). The
// first cast asks in GNOME's dialog, which the bench answers; the later ones restore that choice.

#include "capture/capture_sink.h"
#include "capture_measures.h"
#include "model/json.h"
#include "platform/files/settings.h"
#include "platform/process/clock.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/wayland/pipewire_frames.h"
#include "platform/wayland/portal_screen_cast.h"
#include "platform/wayland/wayland_screen_capture.h"
#include "support/child_process.h"
#include "support/daemon_wait.h"
#include "support/gnome_session.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/wayland_session.h"
#include "test_paths.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRate = 60;

using bench::countFrames;

double processCpu() {
    return bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

struct Run {
    double cpu = 0;
    long frames = 0;
    long handed = 0; // pictures the stream handed to the writer (ours only)
};

Run recordOurs(Settings& settings, const std::filesystem::path& file, double length) {
    CaptureSink::Config config;
    config.file = file;
    config.pixelSize = {kWidth, kHeight};
    config.pointSize = {kWidth, kHeight};
    config.frameRate = kRate;
    CaptureSink sink(config, Clock::monotonic());
    wayland::WaylandScreenCapture screen(settings, std::make_shared<pulse::PulseAudioSources>(),
                                         std::make_shared<wayland::PointerFeed>());
    auto displayID = screen.content().displays.at(0).id;
    StreamConfig stream;
    stream.width = kWidth;
    stream.height = kHeight;
    stream.frameRate = kRate;
    double before = processCpu();
    auto capture = screen.makeStream({CaptureFilter::Kind::display, displayID, {}}, stream);
    capture->addOutput(&sink, StreamOutputType::screen);
    capture->start();
    sink.arm();
    std::this_thread::sleep_for(std::chrono::duration<double>(length));
    auto end = Clock::monotonic().now();
    capture->stop();
    sink.finish(end);
    return {processCpu() - before, countFrames(file, bench::kOpeningSeconds), sink.frames()};
}

// Starts a monitor cast restoring the choice kept in `settings`, and keeps the next one: a
// desktop that asks (GNOME) then asks only once.
wayland::PortalScreenCast::Started startKept(wayland::PortalScreenCast& portal,
                                             Settings& settings) {
    const auto* key = wayland::WaylandScreenCapture::kRestoreTokenSetting;
    auto started =
        portal.start(wayland::PortalScreenCast::Source::monitor, settings.getString(key, ""));
    if (!started.restoreToken.empty()) settings.set(key, started.restoreToken);
    return started;
}

// How many pictures the portal's stream hands over in `length` seconds, read and dropped.
long countDelivered(Settings& settings, double length) {
    wayland::PortalScreenCast portal;
    auto started = startKept(portal, settings);
    std::atomic<long> delivered{0};
    wayland::PipeWireFrames frames([&](const wayland::RawPicture&) { ++delivered; },
                                   [](const wayland::StreamPointer&) {}, [](const std::string&) {});
    frames.start(portal.openPipeWireRemote(), started.node);
    // The first picture starts the count, as the writers' first frame starts theirs.
    while (delivered == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    long first = delivered;
    std::this_thread::sleep_for(std::chrono::duration<double>(length));
    long counted = delivered - first;
    frames.stop();
    return counted;
}

Run recordGstreamer(Settings& settings, const std::filesystem::path& file, double length) {
    wayland::PortalScreenCast portal;
    auto started = startKept(portal, settings);
    int fd = portal.openPipeWireRemote();
    auto video = CaptureSink::videoSettings({kWidth, kHeight}, kRate);
    std::vector<std::string> args{"gst-launch-1.0",
                                  "-q",
                                  "-e",
                                  "pipewiresrc",
                                  "fd=" + std::to_string(fd),
                                  "path=" + std::to_string(started.node),
                                  "do-timestamp=true",
                                  "!",
                                  "videoconvert",
                                  "!",
                                  "x264enc",
                                  "speed-preset=veryfast",
                                  "bframes=0",
                                  "bitrate=" + std::to_string(video.bitRate / 1000),
                                  "key-int-max=" + std::to_string(video.keyframeInterval),
                                  "!",
                                  "qtmux",
                                  "fragment-duration=2000",
                                  "!",
                                  "filesink",
                                  "location=" + file.string()};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::fcntl(fd, F_SETFD, 0); // the portal's descriptor comes close-on-exec
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::duration<double>(length));
    ::kill(pid, SIGINT); // -e: end the stream cleanly
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {cpu, countFrames(file, bench::kOpeningSeconds)};
}

void report(benchmark::State& state, double length, long delivered, const Run& ours,
            const Run& theirs);

void BM_WaylandCapture1080p60(benchmark::State& state) {
    std::string skip;
    test::WaylandSession::Options options;
    options.width = kWidth;
    options.height = kHeight;
    options.frameRate = kRate;
    options.backend = test::WaylandSession::Backend::testProgram;
    options.screenCastProgram = VELMO_FAKE_SCREENCAST;
    auto session = test::WaylandSession::start(skip, options);
    if (!session) {
        state.SkipWithError(skip.c_str());
        return;
    }
    test::ScopedEnv env(session->env());
    test::TempDir dir;
    Settings settings(dir / "settings.json");
    double length = bench::recordingSeconds();
    Run ours, theirs;
    long delivered = 0;
    for (auto _ : state) {
        delivered = countDelivered(settings, length);
        ours = recordOurs(settings, dir / "ours.mov", length);
        theirs = recordGstreamer(settings, dir / "gstreamer.mov", length);
    }
    report(state, length, delivered, ours, theirs);
}
BENCHMARK(BM_WaylandCapture1080p60)->Iterations(1)->Unit(benchmark::kSecond);

// Busy loops in processes of their own (their time is not ours), stopped when destroyed.
class BusyLoops {
public:
    explicit BusyLoops(long count) {
        for (long i = 0; i < count; ++i) {
            pid_t pid = ::fork();
            if (pid == 0)
                for (unsigned long n = 0;; ++n)
                    benchmark::DoNotOptimize(n);
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> pids_;
};

void BM_GnomeCapture1080p60(benchmark::State& state) {
    std::string skip;
    test::GnomeSession::Options options;
    options.width = kWidth;
    options.height = kHeight;
    auto session = test::GnomeSession::start(skip, options);
    if (!session) {
        state.SkipWithError(skip.c_str());
        return;
    }
    // Something the desktop redraws 60 times a second: GNOME casts only what it draws.
    auto animation =
        session->launch({"gst-launch-1.0", "-q", "videotestsrc", "pattern=ball", "is-live=true",
                         "!", "video/x-raw,width=640,height=360,framerate=60/1", "!", "ximagesink"},
                        "animation.log");
    test::ScopedEnv env(session->env());
    test::TempDir dir;
    Settings settings(dir / "settings.json");
    double length = bench::recordingSeconds();
    Run ours, theirs;
    long delivered = 0;
    auto answer = session->answerShareDialog(test::GnomeSession::Answer::share);
    BusyLoops busy(state.range(0) * long(std::thread::hardware_concurrency()));
    for (auto _ : state) {
        delivered = countDelivered(settings, length);
        ours = recordOurs(settings, dir / "ours.mov", length);
        theirs = recordGstreamer(settings, dir / "gstreamer.mov", length);
    }
    state.counters["busy_per_core"] = double(state.range(0));
    if (delivered == 0) {
        auto why = "GNOME's stream delivered no picture; " +
                   test::readLog(session->folder() / "animation.log") + session->logs();
        state.SkipWithError(why.c_str());
        return;
    }
    report(state, length, delivered, ours, theirs);
}
BENCHMARK(BM_GnomeCapture1080p60)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

void report(benchmark::State& state, double length, long delivered, const Run& ours,
            const Run& theirs) {
    double expected = length * kRate;
    state.counters["source_delivered"] = double(delivered) / expected;
    state.counters["handed"] = double(ours.handed) / expected;
    // Frames written count from the end of the opening, where ours repeats pictures.
    double expectedWritten = (length - bench::kOpeningSeconds) * kRate;
    state.counters["written"] = double(ours.frames) / expectedWritten;
    state.counters["gstreamer_written"] = double(theirs.frames) / expectedWritten;
    state.counters["cpu_s"] = ours.cpu;
    state.counters["gstreamer_cpu_s"] = theirs.cpu;
    state.counters["ratio"] = theirs.cpu > 0 ? ours.cpu / theirs.cpu : 0;
}

} // namespace
} // namespace velmo
