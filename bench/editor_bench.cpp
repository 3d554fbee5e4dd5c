// The editor model's costs on large takes:
// - the main thread's share of a delayed save of an hour-long take, against a synchronous save of
//   the same document (encode and write on the calling thread) measured in the same run;
// - one commit on a take with 600 captions holding 9,000 words, and the memory a full undo history
//   of that take takes.

#include "editor/editor_model.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_clock.h"
#include "render/preview/fake_preview_playback.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <malloc.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

class Host final : public EditorHost {
public:
    void beep() override {}
    void copyText(const std::string&) override {}
    void copyImage(const QImage&) override {}
    void chooseSaveFile(const SaveChoice&,
                        std::function<void(std::optional<fs::path>)> chosen) override {
        chosen(std::nullopt);
    }
    void storeLastStyle(const Style&) override {}
    Style lastStyle() const override { return {}; }
};

CompositionBuilder::Built emptyBuild(const EditorServices::BuildRequest& request) {
    CompositionBuilder::Built built;
    built.map = TimeMap(request.recording->duration, request.edit.cuts, {}, {}, 0, 0);
    built.video.renderSize = request.renderSize;
    return built;
}

Recording hourLong() {
    Recording r;
    r.duration = 3600;
    r.pixelSize = {2560, 1600};
    for (int i = 0; i < 60 * 3600; ++i)
        r.cursor.push_back(CursorSample{i / 60.0, (i % 1000) / 1000.0, (i % 777) / 777.0, i % 3});
    for (int i = 0; i < 3600; ++i)
        r.clicks.push_back(Click{i + 0.5, 0.5, 0.5});
    return r;
}

Edit wordyEdit() {
    Edit e;
    for (int c = 0; c < 600; ++c) {
        Caption caption;
        caption.start = c * 5;
        caption.end = c * 5 + 4;
        caption.words.emplace();
        for (int w = 0; w < 15; ++w) {
            caption.words->push_back(Word{c * 5 + w * 0.25, 0.2, fmt::format("word{}", w)});
            caption.text += fmt::format("word{} ", w);
        }
        e.captions.push_back(caption);
    }
    return e;
}

struct Bench {
    FakeClock clock;
    EventLoop loop{clock};
    Host host;
    fs::path folder;
    std::shared_ptr<EditorModel> model;

    Bench(Recording recording, Edit edit) {
        folder = fs::temp_directory_path() / fmt::format("velmo-editor-bench-{}", ::getpid());
        fs::create_directories(folder);
        auto project = std::make_shared<Project>(folder, std::move(recording), std::move(edit));
        project->save();
        EditorServices services{loop, clock, host, emptyBuild, {}};
        bool done = false;
        EditorModel::open(project, services, std::make_unique<FakePreviewPlayback>(loop, clock),
                          [&](std::shared_ptr<EditorModel> m, std::exception_ptr) {
                              model = std::move(m);
                              done = true;
                          });
        loop.runUntil([&] { return done; }, 600);
    }
    ~Bench() {
        model.reset();
        fs::remove_all(folder);
    }
};

// Heap bytes in use: resident size hides what the allocator reuses from the opening's temporaries.
double heapMB() {
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1 << 20);
}

void BM_SaveOnTheMainThread(benchmark::State& state) {
    Bench bench(hourLong(), Edit{});
    double radius = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.model->commit([&](Edit& e) { e.style.radius = ++radius; });
        bench.clock.advance(0.4);
        state.ResumeTiming();
        bench.loop.runFor(0); // fires the delayed save: snapshot and queue
        state.PauseTiming();
        bench.model->flushEdits(); // the write itself, off the clock
        state.ResumeTiming();
    }
    // The reference: the same document encoded and written on the calling thread.
    auto start = std::chrono::steady_clock::now();
    bench.model->project().save();
    double sync =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["sync_save_ms"] = sync;
    state.counters["document_MB"] =
        double(fs::file_size(bench.folder / "project.json")) / (1 << 20);
}
BENCHMARK(BM_SaveOnTheMainThread)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CommitWordyTake(benchmark::State& state) {
    Bench bench(Recording{600 * 5, {1920, 1080}}, wordyEdit());
    double before = heapMB();
    int i = 0;
    for (auto _ : state)
        bench.model->commit([&](Edit& e) {
            e.captions[i % 600].end += 0.001;
            ++i;
        });
    state.counters["history_entries"] = double(bench.model->history().size());
    state.counters["history_MB"] = heapMB() - before;
}
BENCHMARK(BM_CommitWordyTake)->Unit(benchmark::kMillisecond)->Iterations(101);

} // namespace
} // namespace velmo
