// Main-thread time of one progress checkpoint of a two-hour screen take (60 cursor samples a
// second, a click every 4 s, ten activity entries a second, a shortcut every 10 s), against the
// reference of copying and encoding the whole record on the calling thread. Aim: at most 5 ms.
// The queue's own work (encoding and writing the file) is reported separately.

#include "capture/progress_checkpoints.h"
#include "model/json.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
constexpr double kTake = 2 * 3600;

struct Take {
    velmo::Recording head;
    std::vector<velmo::CursorSample> cursor;
    std::vector<velmo::Click> clicks;
    std::vector<velmo::KeyStroke> keys;
    std::vector<velmo::Activity> activity;
    double t = 0;

    // Five more seconds of recording.
    void grow() {
        for (double end = t + 5; t < end; t += 1.0 / 60) {
            cursor.push_back(
                {t, 0.5 + 0.4 * std::sin(t), 0.5 + 0.4 * std::cos(t * 0.7), std::nullopt});
            if (cursor.size() % 240 == 0) clicks.push_back({t, 0.3, 0.6});
            if (cursor.size() % 6 == 0) activity.push_back({t, 0.1, 0.2, 0.4, 0.5, 0.05});
            if (cursor.size() % 600 == 0) keys.push_back({t, "⌘S"});
        }
        head.duration = t;
    }
};

Take& twoHours() {
    static Take take = [] {
        Take k;
        k.head.pixelSize = {2880, 1800};
        k.head.pointSize = velmo::Size{1440, 900};
        k.head.cursorRendered = true;
        k.head.cursorShapes = std::vector<velmo::CursorShape>{{"cursors/0.png", 1, 1, 32, 32}};
        k.head.audioTracks = std::vector<std::string>{"system", "mic"};
        k.head.keystrokes.emplace();
        while (k.t < kTake)
            k.grow();
        return k;
    }();
    return take;
}

struct Scratch {
    fs::path dir =
        fs::temp_directory_path() / ("velmo-checkpoint-bench-" + std::to_string(getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

fs::path scratch() {
    static Scratch s;
    return s.dir;
}

// The checkpoint as the recorder's tick saves it: the calling thread's time only.
void CheckpointMainThread(benchmark::State& state) {
    Take& take = twoHours();
    auto queue = std::make_shared<velmo::SerialQueue>("bench.progress");
    velmo::ProgressCheckpoints checkpoints(velmo::FolderHandle::open(scratch()), "progress.json",
                                           queue);
    auto activitySince = [&](std::size_t from) {
        return std::vector<velmo::Activity>(take.activity.begin() + std::ptrdiff_t(from),
                                            take.activity.end());
    };
    // The first save hands over the whole take so far, as at the start of a recording it is
    // tiny; later saves only the last 5 s.
    checkpoints.save(take.head, take.cursor, take.clicks, take.keys, activitySince);
    queue->drain();
    double queueSeconds = 0;
    int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        take.grow();
        state.ResumeTiming();
        checkpoints.save(take.head, take.cursor, take.clicks, take.keys, activitySince);
        state.PauseTiming();
        auto began = std::chrono::steady_clock::now();
        queue->drain();
        queueSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ++writes;
        state.ResumeTiming();
    }
    state.counters["queue_ms_per_checkpoint"] = 1000 * queueSeconds / std::max(1, writes);
    state.counters["file_MB"] = double(fs::file_size(scratch() / "progress.json")) / 1e6;
}
BENCHMARK(CheckpointMainThread)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Reference: the whole record copied and encoded where the checkpoint is taken.
void WholeRecordEncodedInPlace(benchmark::State& state) {
    Take& take = twoHours();
    for (auto _ : state) {
        velmo::Recording r = take.head;
        r.cursor = take.cursor;
        r.clicks = take.clicks;
        r.activity = take.activity;
        r.keystrokes = take.keys;
        benchmark::DoNotOptimize(velmo::json::encodeRecord(r));
    }
}
BENCHMARK(WholeRecordEncodedInPlace)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
