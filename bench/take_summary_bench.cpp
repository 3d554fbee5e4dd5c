// Listing a six-hour take (60 cursor samples a second, clicks, screen activity): its summary, as
// the library and `velmo --cli list` read it, against the reference of reading the whole take
// document as the editor does, measured in the same run. Prints the ratio as "whole_per_summary".

#include "model/project.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& sixHourTake() {
    static const fs::path folder = [] {
        char pattern[] = "/tmp/velmo-summary-bench.XXXXXX";
        const fs::path dir = ::mkdtemp(pattern);
        const fs::path take = dir / "Long take";
        fs::create_directories(take);
        velmo::Recording r;
        r.duration = 6 * 3600;
        r.pixelSize = {2880, 1800};
        for (int i = 0; i < 6 * 3600 * 60; ++i) {
            const double t = i / 60.0;
            r.cursor.push_back({t, 0.5 + 0.4 * std::sin(t), 0.5 + 0.4 * std::cos(t * 0.7),
                                i % 600 == 0 ? std::optional<int>(0) : std::nullopt});
        }
        for (int i = 0; i < 6 * 3600; ++i)
            r.clicks.push_back({i + 0.5, 0.3, 0.6});
        for (int i = 0; i < 6 * 36000; ++i)
            r.activity.push_back({i * 0.1, 0.1, 0.2, 0.4, 0.5, 0.05});
        velmo::Project(take, std::move(r), velmo::Edit{}).save();
        std::atexit([] { fs::remove_all(sixHourTake().parent_path()); });
        return take;
    }();
    return folder;
}

double seconds(const auto& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void LoadWholeSixHourTake(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(velmo::Project::load(sixHourTake()));
    state.counters["MB"] = double(fs::file_size(sixHourTake() / "project.json")) / 1e6;
}

void LoadSixHourTakeSummary(benchmark::State& state) {
    // The reference, once in this run.
    const double whole =
        seconds([] { benchmark::DoNotOptimize(velmo::Project::load(sixHourTake())); });
    double summary = 0;
    for (auto _ : state)
        summary +=
            seconds([] { benchmark::DoNotOptimize(velmo::Project::loadSummary(sixHourTake())); });
    state.counters["whole_per_summary"] = whole / (summary / double(state.iterations()));
}

// A take whose edit's zooms (a lenient list) or recording's keystrokes (a strict one) are 16 MiB
// of empty entries, listed against a small take in the same run: "hostile_per_small".
fs::path hostileTake(const std::string& list) {
    char pattern[] = "/tmp/velmo-hostile-bench.XXXXXX";
    const fs::path take = fs::path(::mkdtemp(pattern)) / "Take";
    fs::create_directories(take);
    velmo::Recording r;
    r.duration = 60;
    r.pixelSize = {1920, 1080};
    r.keystrokes.emplace();
    velmo::Project(take, r, velmo::Edit{}).save();
    std::ifstream in(take / "project.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string key = "\"" + list + "\":[";
    const std::size_t at = text.find(key) + key.size();
    std::string entries;
    for (std::size_t i = 0; i < (16u << 20) / 3; ++i)
        entries += i ? ",{}" : "{}";
    std::ofstream(take / "project.json", std::ios::trunc)
        << text.substr(0, at) << entries << text.substr(at);
    return take;
}

void ListHostileLists(benchmark::State& state) {
    const fs::path small = hostileTake("zooms").parent_path() / "Small";
    fs::create_directories(small);
    velmo::Project(small, velmo::Recording{}, velmo::Edit{}).save();
    const fs::path zooms = hostileTake("zooms");
    const fs::path keystrokes = hostileTake("keystrokes");
    double reference = 0;
    for (int i = 0; i < 20; ++i)
        reference += seconds([&] { benchmark::DoNotOptimize(velmo::Project::loadSummary(small)); });
    reference /= 20;
    double hostile = 0;
    for (auto _ : state)
        hostile += seconds([&] {
            benchmark::DoNotOptimize(velmo::Project::loadSummary(zooms));
            try {
                velmo::Project::loadSummary(keystrokes);
            } catch (const std::exception&) {
                // Refused at its first entry.
            }
        });
    state.counters["hostile_per_small"] = hostile / double(state.iterations()) / reference;
    for (const fs::path& take : {small, zooms, keystrokes})
        fs::remove_all(take.parent_path());
}

// Renaming the six-hour take from its summary, as the library does, against reading it whole.
void RenameSixHourTake(benchmark::State& state) {
    const double whole =
        seconds([] { benchmark::DoNotOptimize(velmo::Project::load(sixHourTake())); });
    double rename = 0;
    for (auto _ : state)
        rename += seconds([] {
            auto take = velmo::Project::loadSummary(sixHourTake());
            take->title = "Renamed";
            take->save();
        });
    state.counters["rename_per_whole"] = rename / double(state.iterations()) / whole;
}

BENCHMARK(ListHostileLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RenameSixHourTake)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LoadWholeSixHourTake)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LoadSixHourTakeSummary)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
