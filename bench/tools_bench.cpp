// The production tools against references measured in the same run: a GIF made by our writer
// against the ffmpeg command running the same palette filter chain on the same movie (counters
// `time_ratio`, ours over ffmpeg's seconds, and `size_ratio`, our bytes over ffmpeg's), and the
// render time of each built-in music track (no reference: seconds per track).
//
// VELMO_BENCH_DIR keeps the fixtures.

#include "support/quiet_process.h"
#include "tools/music_library.h"
#include "tools/production_tools.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace velmo;
namespace fs = std::filesystem;

fs::path workDir() {
    const char* text = std::getenv("VELMO_BENCH_DIR");
    fs::path dir = text ? fs::path(text) : fs::temp_directory_path() / "velmo-tools-bench";
    fs::create_directories(dir);
    return dir;
}

constexpr auto run = test::runQuiet;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 10 s of moving, colourful 480 × 270 picture at 30 fps: the size a GIF is made at, so neither side
// scales.
fs::path gifFixture() {
    const fs::path path = workDir() / "gif-source.mp4";
    if (!fs::exists(path))
        run({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=480x270:rate=30:duration=10",
             "-c:v", "libx264", "-pix_fmt", "yuv420p", path.string()});
    return path;
}

void BM_Gif(benchmark::State& state) {
    const fs::path movie = gifFixture();
    const fs::path ours = workDir() / "ours.gif", theirs = workDir() / "ffmpeg.gif";
    double oursSeconds = 0, theirSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ProductionTools::gif(movie, ours, 15, 480, [](double) {});
        oursSeconds += since(start);
        start = std::chrono::steady_clock::now();
        const int rc = run({"ffmpeg", "-y", "-v", "error", "-i", movie.string(), "-filter_complex",
                            "fps=15,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]"
                            "paletteuse=new=1",
                            "-loop", "0", theirs.string()});
        theirSeconds += since(start);
        if (rc != 0) state.SkipWithError("ffmpeg failed");
    }
    state.counters["time_ratio"] = oursSeconds / theirSeconds;
    state.counters["size_ratio"] = double(fs::file_size(ours)) / double(fs::file_size(theirs));
    state.counters["ours_s"] = oursSeconds / double(state.iterations());
    state.counters["ffmpeg_s"] = theirSeconds / double(state.iterations());
}
BENCHMARK(BM_Gif)->Iterations(2)->Unit(benchmark::kSecond);

// A still 300 × 200 window as a recording keeps it: the same picture with the encoder's noise
// from frame to frame. Counters: both files' bytes and `size_ratio`, ours over ffmpeg's default
// two-pass palette GIF at the same rate.
void BM_GifOfAStillWindow(benchmark::State& state) {
    const fs::path movie = workDir() / "still-window.mp4";
    if (!fs::exists(movie))
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "color=c=black:s=300x200:d=6.6:r=30,geq=r='X*255/W':g='Y*255/H':"
             "b='128+60*sin(X/9)',noise=alls=3:allf=t,format=yuv420p",
             "-c:v", "libx264", "-crf", "23", movie.string()});
    const fs::path ours = workDir() / "still-ours.gif", theirs = workDir() / "still-ffmpeg.gif";
    for (auto _ : state) {
        ProductionTools::gif(movie, ours, 15, 300, [](double) {});
        const int rc = run({"ffmpeg", "-y", "-v", "error", "-i", movie.string(), "-filter_complex",
                            "fps=15,split[a][b];[a]palettegen[p];[b][p]paletteuse", "-loop", "0",
                            theirs.string()});
        if (rc != 0) state.SkipWithError("ffmpeg failed");
    }
    state.counters["ours_bytes"] = double(fs::file_size(ours));
    state.counters["ffmpeg_bytes"] = double(fs::file_size(theirs));
    state.counters["size_ratio"] = double(fs::file_size(ours)) / double(fs::file_size(theirs));
}
BENCHMARK(BM_GifOfAStillWindow)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MusicRender(benchmark::State& state) {
    const auto& track = MusicLibrary::tracks()[std::size_t(state.range(0))];
    state.SetLabel(track.id);
    for (auto _ : state)
        benchmark::DoNotOptimize(MusicLibrary::samples(track));
}
BENCHMARK(BM_MusicRender)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
