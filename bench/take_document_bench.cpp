// Reading and writing the take document of an hour-long screen take (60 cursor samples a
// second), as the library listing and every save do. Reference: parsing the same bytes into a
// plain JSON tree, the floor any record reader pays.

#include "model/json.h"
#include "model/project_file.h"

#include <benchmark/benchmark.h>
#include <cmath>

namespace {

std::string hourLongTake() {
    velmo::ProjectFile f;
    f.recording.duration = 3600;
    f.recording.pixelSize = {2880, 1800};
    for (int i = 0; i < 3600 * 60; ++i) {
        double t = i / 60.0;
        f.recording.cursor.push_back({t, 0.5 + 0.4 * std::sin(t), 0.5 + 0.4 * std::cos(t * 0.7),
                                      i % 600 == 0 ? std::optional<int>(0) : std::nullopt});
    }
    for (int i = 0; i < 3600; ++i)
        f.recording.clicks.push_back({i + 0.5, 0.3, 0.6});
    for (int i = 0; i < 36000; ++i)
        f.recording.activity.push_back({i * 0.1, 0.1, 0.2, 0.4, 0.5, 0.05});
    for (int i = 0; i < 600; ++i)
        f.edit.captions.push_back(velmo::Caption{
            .start = i * 6.0, .end = i * 6.0 + 4, .text = "a caption line of several words"});
    return f.encode();
}

const std::string& document() {
    static const std::string text = hourLongTake();
    return text;
}

void DecodeTakeDocument(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(velmo::ProjectFile::decode(document()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * document().size()));
}

void ParseJsonTreeOnly(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(velmo::json::parse(document()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * document().size()));
}

void EncodeTakeDocument(benchmark::State& state) {
    const velmo::ProjectFile f = velmo::ProjectFile::decode(document());
    for (auto _ : state)
        benchmark::DoNotOptimize(f.encode());
    state.SetBytesProcessed(std::int64_t(state.iterations() * document().size()));
}

BENCHMARK(DecodeTakeDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseJsonTreeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeTakeDocument)->Unit(benchmark::kMillisecond);

} // namespace
