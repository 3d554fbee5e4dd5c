// Exports generated takes and, in the same run, times ffmpeg doing the same job: decode, scale
// the picture to its framed size, pad it onto the background, and encode with the exporter's own
// x264 settings (preset fast, lookahead 10, its thread count, bit rate and keyframe interval) at
// the same frame rate, with the same sound. Prints wall, CPU and peak memory ratios (ours /
// ffmpeg) with the kernel's share (page faults, context switches, system time) and the load
// average, since the machine is shared.
//
// Cases: a 2560 × 1600 take at 60 fps exported with the "web" preset (1080p30), and a 1920 × 1080
// take at 60 fps exported at 1080p60, both with the default look. Then the looks users choose,
// each on its own and all together, on a 1080p60 take with a moving, clicking pointer exported at
// 1080p30, each against ffmpeg's plain framed export and our own plain look in the same run.
// VELMO_BENCH_SECONDS sets the takes' length (default 20); VELMO_BENCH_ROUNDS repeats the looks
// (default 1), each round running every look once, and the medians are printed. Each of our
// exports runs in a fresh process of its own (this program started again with --export-one), so
// its peak memory is its own and does not climb with the exports before it.

#include "model/aspect.h"
#include "model/auto_zoom.h"
#include "model/edit.h"
#include "model/recording.h"
#include "platform/media/movie_writer.h"
#include "platform/media/video_reader.h"
#include "render/composition/export_preset.h"
#include "render/composition/exporter.h"
#include "render/composition/velmo_compositor.h"
#include "render/scene/framing.h"
#include "render/scene/render_context.h"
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
#include <time.h>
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

// The take's movie in `folder`: a moving test pattern with a tone.
bool makeTakeIn(const fs::path& folder, const Case& c, double length) {
    fs::create_directories(folder);
    const fs::path screen = folder / "screen.mov";
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" +
        std::to_string(c.height) + ":rate=" + std::to_string(c.rate) +
        ":duration=" + std::to_string(length) +
        " -f lavfi -i sine=frequency=440:duration=" + std::to_string(length) +
        " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac '" + screen.string() + "'";
    if (std::system(cmd.c_str()) == 0) return true;
    std::fprintf(stderr, "could not make the take\n");
    return false;
}

fs::path makeTake(const Case& c, double length) {
    // A folder of this run's own: another run of the bench on the machine replaces its takes.
    const fs::path folder =
        fs::temp_directory_path() / ("velmo-export-bench-" + std::to_string(getpid()));
    makeTakeIn(folder, c, length);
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
    const Insets& crop = scene.edit.style.crop;
    std::string cropFilter;
    if (crop.l > 0 || crop.r > 0 || crop.t > 0 || crop.b > 0)
        cropFilter = "crop=iw*" + std::to_string(1 - crop.l - crop.r) + ":ih*" +
                     std::to_string(1 - crop.t - crop.b) + ":iw*" + std::to_string(crop.l) +
                     ":ih*" + std::to_string(crop.t) + ",";
    return "ffmpeg -v error -y -i '" + (folder / "screen.mov").string() + "' -vf " + cropFilter +
           "scale=" + std::to_string(w) + ":" + std::to_string(h) + ",pad=" + even(out.width) +
           ":" + even(out.height) + ":" + std::to_string(x) + ":" + std::to_string(y) +
           ":color=" + colour + ",fps=" + std::to_string(c.fps) + ",format=yuv420p " +
           encoderOptions(c, out) + " -c:a aac -b:a 192k -ar 48000 -ac 2 '" +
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

void ensureApplication() {
    static int argc = 1;
    static char name[] = "export_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(argc, argv);
}

// Our export of the take in `folder` with the scene's look, in this process: what it used, peak
// memory included.
Usage exportHere(const fs::path& folder, const RenderScene& scene, double shortSide, int fps) {
    Usage ours;
    // A file in the take's folder is not replaced: the previous export goes first.
    std::error_code ec;
    fs::remove(folder / "ours.mp4", ec);
    resetPeak();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    ours.wall = wallSeconds([&] {
        Exporter::exportMovie(FolderHandle::open(folder), *scene.recording, scene.edit, scene,
                              {.to = folder / "ours.mp4",
                               .shortSide = shortSide,
                               .fps = fps,
                               .codec = ExportCodec::h264});
    });
    getrusage(RUSAGE_SELF, &after);
    const Usage a = fromRusage(after), b = fromRusage(before);
    ours.cpu = a.cpu - b.cpu;
    ours.system = a.system - b.system;
    ours.faults = a.faults - b.faults;
    ours.switches = a.switches - b.switches;
    ours.peakMB = peakMB();
    return ours;
}

// One export to run in a child process of its own: the take, the export and the look (-1: the
// default look of a new edit; otherwise kLooks' index on the take with a pointer).
struct Job {
    Case take;
    double length = 0;
    int look = -1;
};

RenderScene sceneOf(const Job& job);

// What a child export used, and its resident memory before the export (libraries and the
// application), in MB.
struct ChildUsage {
    Usage usage;
    double residentBefore = 0;
};

// Runs `job` in a fresh copy of this program, so each export's peak memory is its own: in one
// process, the heap the previous exports left behind raises the next one's figure.
std::optional<ChildUsage> exportInChild(const fs::path& folder, const Job& job) {
    const fs::path result = folder / "usage.txt";
    std::error_code ec;
    fs::remove(result, ec);
    const Case& c = job.take;
    std::vector<std::string> args = {"export_bench",          "--export-one",
                                     folder.string(),         result.string(),
                                     std::to_string(c.width), std::to_string(c.height),
                                     std::to_string(c.rate),  std::to_string(c.shortSide),
                                     std::to_string(c.fps),   std::to_string(job.length),
                                     std::to_string(job.look)};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    ChildUsage child;
    Usage& u = child.usage;
    std::ifstream in(result);
    if (!(in >> u.wall >> u.cpu >> u.system >> u.faults >> u.switches >> u.peakMB >>
          child.residentBefore))
        return std::nullopt;
    return child;
}

// The job of `... folder result width height rate shortSide fps length look` (argv[2] on).
Job jobOf(char** argv) {
    Job job;
    job.take = {"",
                std::atoi(argv[4]),
                std::atoi(argv[5]),
                std::atoi(argv[6]),
                std::atof(argv[7]),
                std::atoi(argv[8])};
    job.length = std::atof(argv[9]);
    job.look = std::atoi(argv[10]);
    return job;
}

bool writeUsage(const char* file, const Usage& u, double residentBefore) {
    std::ofstream out(file);
    out << u.wall << ' ' << u.cpu << ' ' << u.system << ' ' << u.faults << ' ' << u.switches << ' '
        << u.peakMB << ' ' << residentBefore << '\n';
    return out.good();
}

// The child's side: `--export-one folder result width height rate shortSide fps length look`.
int exportChild(int argc, char** argv) {
    if (argc != 11) return 2;
    const Job job = jobOf(argv);
    ensureApplication();
    const RenderScene scene = sceneOf(job);
    const double residentBefore = statusMB("VmRSS:");
    const Usage u = exportHere(argv[2], scene, job.take.shortSide, job.take.fps);
    return writeUsage(argv[3], u, residentBefore) ? 0 : 1;
}

// For bench/export_look_rounds.sh, with the same arguments: `--reference-one` times ffmpeg's
// plain framed export of the take (whatever the look), `--make-take` makes the take.
int scriptStep(int argc, char** argv) {
    if (argc != 11) return 2;
    Job job = jobOf(argv);
    const std::string step = argv[1];
    if (step == "--make-take") return makeTakeIn(argv[2], job.take, job.length) ? 0 : 1;
    job.look = 0;
    ensureApplication();
    Usage u;
    if (!runCommand(referenceCommand(job.take, argv[2], sceneOf(job)), u)) return 1;
    return writeUsage(argv[3], u, 0) ? 0 : 1;
}

void BM_Export(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    ensureApplication();

    const double length = benchSeconds();
    const fs::path folder = makeTake(c, length);
    const Job job{c, length, -1}; // the default look: background, padding, corners, shadow
    const RenderScene scene = sceneOf(job);

    Usage ours, reference, encoderOnly, generatorOnly;
    double residentBefore = 0; // libraries and the application, before the export starts
    for (auto _ : state) {
        const auto child = exportInChild(folder, job);
        if (!child) {
            state.SkipWithError("our export failed");
            break;
        }
        ours = child->usage;
        residentBefore = child->residentBefore;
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
// A pointer that moves across the screen for a second, rests for two, and clicks where it
// stops: samples at 60 a second, as the recorder writes them.
void addPointer(Recording& recording) {
    recording.cursorRendered = true;
    const double length = recording.duration;
    for (int i = 0; i * (1.0 / 60) <= length; ++i) {
        const double t = i / 60.0;
        const int leg = int(t / 3);
        const double moving = std::min(t - leg * 3.0, 1.0);
        auto at = [](int n) {
            return Point{0.2 + 0.6 * std::abs(std::sin(n * 1.3)),
                         0.2 + 0.6 * std::abs(std::cos(n * 0.7))};
        };
        const Point a = at(leg), b = at(leg + 1);
        const double e = moving * moving * (3 - 2 * moving);
        recording.cursor.push_back(
            CursorSample{t, a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, std::nullopt});
        if (i % 180 == 60) recording.clicks.push_back(Click{t, b.x, b.y});
    }
}

struct Look {
    const char* name;
    void (*apply)(Style&);
};

// The plain framing: a solid background, padding, rounded corners and a shadow; no pointer.
void plainLook(Style& s) {
    s.background = "solid";
    s.motionBlur = 0;
    s.ripples = false;
    s.cursor.show = false;
}
void cropLook(Style& s) {
    s.crop.t = 0.05; // a menu bar
}
void gradeLook(Style& s) {
    s.tone.contrast = 1.15;
    s.tone.saturation = 1.2;
    s.tone.split = 0.5;
    s.tone.vignette = 0.3;
}
void borderLook(Style& s) {
    s.border = 2;
}
void pointerLook(Style& s) {
    s.cursor.show = true;
    s.ripples = true;
    borderLook(s);
}
void blurLook(Style& s) {
    s.motionBlur = 0.25; // the take has no zooms: nothing moves
}
void allLooks(Style& s) {
    cropLook(s);
    gradeLook(s);
    pointerLook(s);
    blurLook(s);
}

constexpr Look kLooks[] = {
    {"plain (solid, padding, radius, shadow)", [](Style&) {}},
    {"crop 5 % off the top", cropLook},
    {"grade (contrast, saturation, split, vignette)", gradeLook},
    {"2 px border", borderLook},
    {"cursor, click ripples, 2 px border", pointerLook},
    {"motion blur 0.25, nothing moving", blurLook},
    {"all of the look", allLooks},
};

RenderScene sceneOf(const Job& job) {
    Recording recording;
    recording.duration = job.length;
    recording.pixelSize = {double(job.take.width), double(job.take.height)};
    RenderScene scene; // a new edit's look: background, padding, rounded corners, shadow
    if (job.look >= 0) {
        addPointer(recording);
        plainLook(scene.edit.style);
        kLooks[std::size_t(job.look)].apply(scene.edit.style);
    }
    scene.recording = recording;
    scene.track = AutoZoom::track(recording);
    return scene;
}

// 0 prints only our own work per frame.
int benchRounds() {
    const char* s = std::getenv("VELMO_BENCH_ROUNDS");
    return s && *s ? std::max(std::atoi(s), 0) : 1;
}

// VELMO_BENCH_LOOKS, a list of the looks' numbers (0 is plain), runs only those, for profiling
// one look.
bool chosen(std::size_t look) {
    const char* s = std::getenv("VELMO_BENCH_LOOKS");
    if (!s || !*s) return true;
    const std::string list = std::string(",") + s + ",";
    return list.find("," + std::to_string(look) + ",") != std::string::npos;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Our own work on one frame, without decoding or encoding: the captured frame converted at the
// size it is drawn, the frame drawn (straight into the encoder's picture where the exporter
// does so), and the result converted for the encoder, on one thread as
// each compositor does it. Milliseconds of CPU per frame over `frames` frames from t = 0 (the
// pointer moves and clicks in them), measured on this thread alone, so other work on the machine
// counts only as far as it slows this thread down.
double frameMilliseconds(const fs::path& movie, const RenderScene& scene, QSize out, int fps,
                         int frames) {
    VideoReader reader(movie);
    const auto stored = reader.frameAt(1, VideoReader::Output::stored).stored;
    MovieWriter::Options options;
    options.destination = movie.parent_path() / "frames.mp4";
    options.container = MovieContainer::mpeg4;
    options.video = VideoSettings{VideoCodec::h264, out.width(), out.height(), double(fps)};
    MovieWriter writer(options);
    const VelmoInstruction instruction({RationalTime::zero(), RationalTime::fromSeconds(3600, 600)},
                                       std::make_shared<SceneBox>(scene), 1, std::nullopt,
                                       std::nullopt);
    SceneRenderer renderer;
    const RenderContext::OnThisThread alone;
    auto one = [&](int i) {
        FrameRequest request;
        request.time = RationalTime::fromSeconds(double(i) / fps, 600);
        request.stored[1] = stored;
        request.canvas = [&writer] { return writer.videoCanvas(); };
        if (auto drawn = VelmoCompositor::composePlanes(renderer, instruction, request, out)) {
            benchmark::DoNotOptimize(drawn);
            return;
        }
        const auto frame = VelmoCompositor::compose(renderer, instruction, request, out);
        if (frame)
            benchmark::DoNotOptimize(writer.prepareVideo(
                {frame->constBits(), frame->width(), frame->height(), int(frame->bytesPerLine())}));
    };
    one(0); // fills the caches
    const double start = threadSeconds();
    for (int i = 0; i < frames; ++i)
        one(i);
    const double spent = threadSeconds() - start;
    writer.cancel();
    return 1000 * spent / frames;
}

void BM_ExportLooks(benchmark::State& state) {
    ensureApplication();
    const Case c{"1080p60 take, 16:9 export at 1080p30", 1920, 1080, 60, 1080, 30};
    const double length = benchSeconds();
    const fs::path folder = makeTake(c, length);
    auto sceneOf = [&](std::size_t look) { return velmo::sceneOf({c, length, int(look)}); };
    const std::size_t count = std::size(kLooks);
    // Per look and round: ours, and ffmpeg's plain framed export run just before each round
    // (also with the crop, to show what the crop itself costs the encoder). Each of our exports
    // runs in a process of its own, so its peak memory is its own.
    std::vector<std::vector<Usage>> ours(count);
    std::vector<Usage> reference, croppedReference;
    std::vector<double> residentBefore;
    Usage encoderOnly, generatorOnly;
    for (auto _ : state) {
        if (!runCommand(generatorCommand(c, sceneOf(0), length, true), encoderOnly) ||
            !runCommand(generatorCommand(c, sceneOf(0), length, false), generatorOnly)) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        for (int round = 0; round < benchRounds(); ++round) {
            Usage r, cropped;
            if (!runCommand(referenceCommand(c, folder, sceneOf(0)), r) ||
                !runCommand(referenceCommand(c, folder, sceneOf(1)), cropped)) {
                state.SkipWithError("ffmpeg failed");
                break;
            }
            reference.push_back(r);
            croppedReference.push_back(cropped);
            for (std::size_t i = 0; i < count; ++i) {
                if (!chosen(i)) continue;
                const auto child = exportInChild(folder, {c, length, int(i)});
                if (!child) {
                    state.SkipWithError("our export failed");
                    break;
                }
                ours[i].push_back(child->usage);
                residentBefore.push_back(child->residentBefore);
            }
        }
        state.SetIterationTime(1);
    }
    // Per look: our own work per frame, the fastest of three passes over the looks (other work on
    // the machine only slows a pass).
    std::vector<double> perFrame(count, 1e9);
    const Size outSize = aspectSize(Aspect::wide, c.shortSide);
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 0; i < count; ++i)
            if (chosen(i))
                perFrame[i] = std::min(
                    perFrame[i], frameMilliseconds(folder / "screen.mov", sceneOf(i),
                                                   QSize(int(outSize.width), int(outSize.height)),
                                                   c.fps, int(std::min(length, 6.0) * c.fps)));
    std::error_code ec;
    fs::remove_all(folder, ec);

    double load[3] = {};
    getloadavg(load, 3);
    if (reference.empty()) {
        std::printf("Our own CPU work per frame on a %s (decoding and encoding left out):\n",
                    c.name);
        for (std::size_t i = 0; i < count; ++i)
            if (chosen(i)) std::printf("  %-46s %6.2f ms\n", kLooks[i].name, perFrame[i]);
        std::printf("  load average %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
        return;
    }

    auto figure = [](const std::vector<Usage>& runs, double Usage::*field) {
        std::vector<double> v;
        for (const Usage& u : runs)
            v.push_back(u.*field);
        return median(v);
    };
    // Ratios are taken within each round, then their median: rounds ran under different loads.
    auto ratio = [](const std::vector<Usage>& a, const std::vector<Usage>& b,
                    double Usage::*field) {
        std::vector<double> v;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            v.push_back(a[i].*field / b[i].*field);
        return median(v);
    };
    std::printf("The looks on a %s, %.0f s, %d round(s), medians:\n", c.name, length,
                int(reference.size()));
    std::printf("  ffmpeg's plain framed export: wall %.1f s, CPU %.1f s, memory %.0f MB; with "
                "the crop: wall %.2f x, CPU %.2f x\n",
                figure(reference, &Usage::wall), figure(reference, &Usage::cpu),
                figure(reference, &Usage::peakMB), ratio(croppedReference, reference, &Usage::wall),
                ratio(croppedReference, reference, &Usage::cpu));
    std::printf(
        "  ours before the exports %.0f MB (libraries and the application); x264 alone with "
        "these settings holds %.0f MB (ffmpeg generating the same pictures: %.0f MB with "
        "x264, %.0f MB without)\n",
        median(residentBefore), encoderOnly.peakMB - generatorOnly.peakMB, encoderOnly.peakMB,
        generatorOnly.peakMB);
    std::printf("  %-46s %7s %7s %7s %7s %8s %8s %7s %9s\n", "look", "wall s", "CPU s", "wall x",
                "CPU x", "wall +%", "CPU +%", "MB", "frame ms");
    for (std::size_t i = 0; i < count; ++i) {
        if (!chosen(i)) continue;
        const bool overPlain = chosen(0);
        std::printf("  %-46s %7.1f %7.1f %7.2f %7.2f %+8.1f %+8.1f %7.0f %9.2f\n", kLooks[i].name,
                    figure(ours[i], &Usage::wall), figure(ours[i], &Usage::cpu),
                    ratio(ours[i], reference, &Usage::wall), ratio(ours[i], reference, &Usage::cpu),
                    overPlain ? 100 * (ratio(ours[i], ours[0], &Usage::wall) - 1) : 0.0,
                    overPlain ? 100 * (ratio(ours[i], ours[0], &Usage::cpu) - 1) : 0.0,
                    figure(ours[i], &Usage::peakMB), perFrame[i]);
        state.counters["wall_ratio_" + std::to_string(i)] = ratio(ours[i], reference, &Usage::wall);
        state.counters["cpu_ratio_" + std::to_string(i)] = ratio(ours[i], reference, &Usage::cpu);
    }
    std::printf("  (x: against ffmpeg's plain export; +%%: over our plain look; MB: peak resident; "
                "frame ms: our own CPU work per frame on one thread, decoding and encoding left "
                "out; each export in a process of its own)\n");
    std::printf("  (aims: all of the look 1.3 x wall and 1.5 x CPU or less; crop, still motion "
                "blur and border 3 %% or less over plain; 300 MB or less)\n");
    std::printf("  load average %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                std::thread::hardware_concurrency());
    std::fflush(stdout);
}
BENCHMARK(BM_ExportLooks)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK(BM_Export)
    ->DenseRange(0, int(std::size(kCases)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo

// Google Benchmark's own main, and the child export the benchmarks start.
int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--export-one") return velmo::exportChild(argc, argv);
    if (argc > 1 &&
        (std::string(argv[1]) == "--reference-one" || std::string(argv[1]) == "--make-take"))
        return velmo::scriptStep(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
