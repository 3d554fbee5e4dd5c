// Listing a library of 1,000 takes, as `velmo --cli list` and `velmo --cli info latest` do.
// Each take is a small fixture (about 6 KB of project.json): 2 s of pointer samples at 60 per
// second, some clicks, zooms and caption lines. VELMO_BENCH_LIBRARY keeps the library at that path
// for bench/library_bench.sh.

#include "app/cli.h"
#include "model/project.h"
#include "model/whole_file.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Times the listing through Project::all directly and through the command line's entry point,
// called inside this process so that program start-up stays out of the figures. The benchmarks
// share one generated library, which library() builds on its first call and hands back after that.
// Each benchmark calls it before its timed loop, so the building is not measured.
constexpr int kTakes = 1000;

// The file named done is written last and marks a complete library. A folder that has it is used
// as it is, while one left half built is filled again under the same take names.
fs::path library() {
    static const fs::path path = [] {
        fs::path p;
        // A variable that is set but empty counts as unset.
        if (const char* keep = std::getenv("VELMO_BENCH_LIBRARY"); keep && *keep)
            p = keep;
        else
            p = fs::temp_directory_path() / fmt::format("velmo-library-bench-{}", ::getpid());
        if (fs::exists(p / "done")) return p;
        fs::create_directories(p);
        for (int i = 0; i < kTakes; ++i) {
            const fs::path folder = p / fmt::format("Velmo 2026-01-01 at {:04d}", i);
            fs::create_directories(folder);
            Recording r;
            // Lengths run from 10 to 59 s, so the last zoom, ending at 8 s, and the last caption,
            // ending at 9.5 s, fit even the shortest take.
            r.duration = 10 + i % 50;
            r.pixelSize = {2880, 1800};
            for (int k = 0; k < 120; ++k)
                r.cursor.push_back({k / 60.0, 0.3 + k * 0.001, 0.4 + k * 0.0005, std::nullopt});
            for (int k = 0; k < 10; ++k)
                r.clicks.push_back({k * 1.0, 0.5, 0.5});
            Edit edit;
            for (int k = 0; k < 3; ++k)
                edit.zooms.push_back(Zoom{.start = k * 3.0, .end = k * 3.0 + 2, .scale = 2});
            for (int k = 0; k < 5; ++k)
                edit.captions.push_back(
                    Caption{.start = k * 2.0, .end = k * 2.0 + 1.5, .text = "A caption line"});
            Project take(folder, r, edit);
            if (i % 2) take.title = fmt::format("Demo {}", i);
            take.save();
        }
        writeFileAtomically(p / "done", "");
        return p;
    }();
    return path;
}

// Runs one command with its output thrown away.
void runQuietly(CLI::Arguments args) {
    // Empties the buffer while stdout is still the real one; otherwise earlier text would go to
    // /dev/null with the command's.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    std::int32_t status = CLI::run(std::move(args));
    // The command's text must leave the buffer before the descriptor is put back, or it would land
    // in the benchmark's report.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(null);
    ::close(saved);
    if (status != 0) std::abort();
}

void BM_ProjectAll(benchmark::State& state) {
    const fs::path lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(Project::all(lib));
    state.SetItemsProcessed(state.iterations() * kTakes);
}
BENCHMARK(BM_ProjectAll)->Unit(benchmark::kMillisecond);

void BM_CliList(benchmark::State& state) {
    ::setenv("VELMO_LIBRARY", library().c_str(), 1);
    for (auto _ : state)
        runQuietly({"list"});
}
BENCHMARK(BM_CliList)->Unit(benchmark::kMillisecond);

void BM_CliListJson(benchmark::State& state) {
    ::setenv("VELMO_LIBRARY", library().c_str(), 1);
    for (auto _ : state)
        runQuietly({"list", "--json"});
}
BENCHMARK(BM_CliListJson)->Unit(benchmark::kMillisecond);

void BM_CliInfoLatest(benchmark::State& state) {
    ::setenv("VELMO_LIBRARY", library().c_str(), 1);
    for (auto _ : state)
        runQuietly({"info", "latest"});
}
BENCHMARK(BM_CliInfoLatest)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmo
