// The export sheet's job against `velmo --cli export` on the same generated take (1080p, 30 fps,
// VELMO_BENCH_SECONDS long, default 10), both with the "web" preset: prints the wall-time ratio
// (aim 1.05 or less). Then calibrates the size estimate of the transparent ProRes layers:
// exports the take without its background from a plain and from a detailed picture and prints the
// written bits per pixel and frame against the estimate's rate (aim: at most 1, an upper bound;
// pictures of pure noise go above it, screens and ordinary footage stay below).

#include "model/auto_zoom.h"
#include "model/project.h"
#include "model/time_map.h"
#include "test_paths.h"
#include "ui/editor/export_job.h"
#include "wall_time.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using ui::ExportJob;

struct Fixture {
    fs::path root = fs::temp_directory_path() / "velmo-export-sheet-bench";
    double seconds = 10;
    double job = 0, cli = 0;

    Fixture() {
        if (const char* s = std::getenv("VELMO_BENCH_SECONDS")) seconds = std::atof(s);
        fs::remove_all(root);
        makeTake("plain", "testsrc2");
        makeTake("detailed", "mandelbrot");
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path take(const std::string& name) const { return root / "library" / name; }

    // A take whose screen.mov is 1080p of an ffmpeg test source.
    void makeTake(const std::string& name, const std::string& source) {
        const fs::path folder = take(name);
        fs::create_directories(folder);
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i " + source +
                                "=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440 -t " +
                                std::to_string(seconds) +
                                " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac '" +
                                (folder / "screen.mov").string() + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make the take\n");
        Recording r;
        r.duration = seconds;
        r.pixelSize = {1920, 1080};
        r.audioTracks = std::vector<std::string>{"system"};
        Project(folder, r, Edit{}).save();
    }

    // An order as the sheet makes it for this take.
    ui::ExportOrder order(const std::string& name, const fs::path& to, bool alpha) const {
        auto project = Project::load(take(name));
        ui::ExportOrder o;
        o.destination = to;
        o.folder = project->folderHandle();
        o.recording = project->recording;
        o.edit = project->edit();
        o.setting = {1080, 30, ExportCodec::h264};
        o.alpha = alpha;
        o.scene.edit = o.edit;
        o.scene.recording = o.recording;
        o.scene.track = AutoZoom::track(o.recording);
        o.scene.transparent = alpha;
        o.scene.folder = o.folder;
        o.temporaryFolder = root;
        return o;
    }
};

QApplication& app() {
    static int argc = 1;
    static char name[] = "export_sheet_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication a(argc, argv);
    return a;
}

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs one job to its end as the sheet does: on its worker, reporting to the event loop.
void runJob(ui::ExportOrder order, benchmark::State& state) {
    bool ended = false;
    ExportJob job(
        std::move(order), ui::ExportEngine::standard(), [](double) {},
        [&](const ExportJob::Outcome& outcome) {
            ended = true;
            if (outcome.kind != ExportJob::Outcome::Kind::done)
                state.SkipWithError(outcome.message.c_str());
        });
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void BM_ExportJob(benchmark::State& state) {
    Fixture& f = fixture();
    app();
    for (auto _ : state) {
        f.job = wallSeconds([&] { runJob(f.order("plain", f.root / "job.mp4", false), state); });
        state.SetIterationTime(f.job);
    }
}
BENCHMARK(BM_ExportJob)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_CommandLineExport(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string cmd = "VELMO_LIBRARY='" + (f.root / "library").string() + "' '" +
                            VELMO_BINARY + "' --cli export plain --preset web --out '" +
                            (f.root / "cli.mp4").string() + "' >/dev/null";
    for (auto _ : state) {
        f.cli = wallSeconds([&] {
            if (std::system(cmd.c_str()) != 0) state.SkipWithError("velmo --cli export failed");
        });
        state.SetIterationTime(f.cli);
    }
    if (f.job > 0 && f.cli > 0) {
        state.counters["ratio"] = f.job / f.cli;
        std::printf("export job %.1f s, velmo --cli export %.1f s: ratio %.3f (aim 1.05 or less)\n",
                    f.job, f.cli, f.job / f.cli);
    }
}
BENCHMARK(BM_CommandLineExport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Bits per pixel and frame of our ProRes 4444 without background, against the estimate's.
void BM_ProresEstimate(benchmark::State& state) {
    Fixture& f = fixture();
    app();
    const Size size = aspectSize(Aspect::wide, 1080);
    const double estimate = double(ui::proresBitrate(size, 30)) / (size.width * size.height * 30);
    for (auto _ : state)
        for (const char* name : {"plain", "detailed"}) {
            const fs::path to = f.root / (std::string(name) + ".mov");
            runJob(f.order(name, to, true), state);
            const double kept = TimeMap::finished(f.seconds, Edit{}).length();
            const double written =
                double(fs::file_size(to)) * 8 / (size.width * size.height * 30 * kept);
            state.counters[std::string(name) + "_bpp"] = written;
            std::printf("ProRes 4444 of the %s take: %.2f bits per pixel and frame, estimate %.2f: "
                        "ratio %.2f (aim 1 or less)\n",
                        name, written, estimate, written / estimate);
        }
}
BENCHMARK(BM_ProresEstimate)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace velmo
