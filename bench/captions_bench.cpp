// The captions panel on long takes:
// - word chips: 10,000 words measured and laid out (goal 30 ms), against measuring the same texts
//   with the font alone; a relayout when the column is resized (goal 10 ms), against the bare
//   flow arrangement of the same chip sizes;
// - the playhead walking through the transcript: the chips repainted per tick (goal at most 2);
// - the Lines list of 1,500 caption lines refreshed after one edit (goal 5 ms), against the editor
//   model's own commit of that edit.
// Each prints p95 milliseconds, the reference and the ratio.

#include "editor/editor_fixture.h"
#include "model/json.h"
#include "offscreen_app.h"
#include "support/take_fixture.h"
#include "ui/captions/caption_lines.h"
#include "ui/captions/transcript_view.h"
#include "ui/captions/word_chips.h"
#include "ui/inspector/flow_layout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QScrollArea>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace velmo {
namespace {

// Every Take lasts kWords * 0.36 = 3600 s, the same 0.36 s step that speech() uses, so changing
// one without the other leaves words outside the recording. The caption lines end at 1499 * 2 +
// 1.8 = 2999.8 s and fit as well.
constexpr std::size_t kWords = 10000;
constexpr std::size_t kLines = 1500;

// Read in nanoseconds because QElapsedTimer::elapsed() gives whole milliseconds, too coarse for
// goals of a few milliseconds.
double msSince(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// Speech-like words: a vocabulary of 600 words of 1 to 12 letters, each spoken for 0.3 s.
std::vector<Word> speech(std::size_t count) {
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 600; ++i) {
        std::string w;
        // The bound is inclusive, so no word is empty: i = 0 gives one letter, and i = 5 gives 35
        // % 12 = 11, so twelve letters.
        for (int k = 0; k <= (i * 7) % 12; ++k)
            w += static_cast<char>('a' + (i * 13 + k * 5) % 26);
        vocabulary.push_back(w);
    }
    std::vector<Word> out;
    // Starts lie 0.36 s apart and a word lasts 0.3 s, which leaves 0.06 s of silence: word 100
    // runs from 36.0 to 36.3 s. As 7919 shares no factor with 600, any 600 words in a row use each
    // vocabulary index once.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(
            Word{static_cast<double>(i) * 0.36, 0.3, vocabulary[(i * 7919) % vocabulary.size()]});
    return out;
}

// Member order matters: the loop is built from the clock, so the clock comes first, and the model
// comes last so that its pointer is released before the loop, clock and host it was opened with.
struct Take {
    FakeClock clock;
    EventLoop loop{clock};
    test::TestHost host;
    test::TempDir dir;
    std::shared_ptr<test::FakeBuilder> builder = std::make_shared<test::FakeBuilder>();
    std::shared_ptr<EditorModel> model;

    Take(const std::vector<Word>& words, Edit edit) {
        offscreenApp("captions-bench");
        std::filesystem::create_directories(dir / "take");
        Transcript transcript{"en-US", words};
        test::writeText(dir / "take/transcript.json", transcript.toJson().dump());
        EditorServices services{
            loop,
            clock,
            host,
            [b = builder](const EditorServices::BuildRequest& q) { return (*b)(q); },
            {}};
        model = test::openModel(loop,
                                test::makeProject(dir / "take", test::testRecording(kWords * 0.36),
                                                  std::move(edit)),
                                services, std::make_unique<FakePreviewPlayback>(loop, clock))
                    .first;
        // Gives work queued while the model opened a chance to run here, outside the timed passes.
        loop.runFor(1);
    }
};

// Each pass times the reference and then the chips, so both meet the same machine load. The
// benchmark's own time column covers the two together; only the counters tell them apart.
void BM_WordChipsBuild(benchmark::State& state) {
    offscreenApp("captions-bench");
    const std::vector<Word> words = speech(kWords);
    ui::WordChips chips;
    chips.resize(300, 400);
    QFont font = chips.font();
    font.setPixelSize(12);
    std::vector<double> build, measure;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The floor of any layout: every text measured once with the chips' font.
        const QFontMetricsF metrics(font);
        double sum = 0;
        for (const Word& w : words)
            sum += metrics.horizontalAdvance(QString::fromStdString(w.text));
        benchmark::DoNotOptimize(sum);
        measure.push_back(msSince(t));
        t.restart();
        chips.setWords(words);
        // Asking for the height and the last chip's place keeps layout inside the timing even if
        // setWords puts it off.
        benchmark::DoNotOptimize(chips.heightForWidth(300));
        benchmark::DoNotOptimize(chips.chipRect(kWords - 1));
        build.push_back(msSince(t));
    }
    state.counters["p95_ms"] = p95(build);
    state.counters["reference_ms"] = p95(measure);
    state.counters["ratio"] = p95(build) / p95(measure);
    state.counters["goal_ms"] = 30;
}
BENCHMARK(BM_WordChipsBuild)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_WordChipsRelayout(benchmark::State& state) {
    offscreenApp("captions-bench");
    ui::WordChips chips;
    chips.setWords(speech(kWords));
    // The chips get a real width and height before their sizes are read for the bare arrangement.
    chips.resize(300, chips.heightForWidth(300));
    std::vector<QSizeF> sizes;
    for (std::size_t i = 0; i < kWords; ++i)
        sizes.push_back(chips.chipRect(i).size());
    std::vector<double> relayout, bare;
    int i = 0;
    for (auto _ : state) {
        // Widths run 280, 285 and so on to 320, then start again at 280, so no pass repeats the
        // width before it and a result kept for that width can't be reused.
        const int width = 280 + (i++ % 9) * 5;
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(ui::flowArrange(width, sizes, 3, 5));
        bare.push_back(msSince(t));
        t.restart();
        // What a layout pass asks of the chips when the column changes width.
        const int height = chips.heightForWidth(width);
        chips.resize(width, height);
        benchmark::DoNotOptimize(chips.chipRect(kWords - 1));
        relayout.push_back(msSince(t));
    }
    state.counters["p95_ms"] = p95(relayout);
    state.counters["reference_ms"] = p95(bare);
    state.counters["ratio"] = p95(relayout) / p95(bare);
    state.counters["goal_ms"] = 10;
}
BENCHMARK(BM_WordChipsRelayout)->Iterations(100)->Unit(benchmark::kMillisecond);

// The take is declared before the scroll area, so the widgets, which the area owns, are destroyed
// while the model still exists.
void BM_PlayheadTick(benchmark::State& state) {
    Take take(speech(kWords), {});
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* view = new ui::TranscriptView(take.model);
    area.setWidget(view);
    area.resize(320, 700);
    area.show();
    // Lets the first full paint happen now; otherwise the first tick would be charged for it.
    QCoreApplication::processEvents();
    ui::WordChips& chips = *view->chips();
    std::vector<double> tick;
    std::size_t most = 0, total = 0;
    // The 300 passes cover 1.0 to about 10.97 s, words 2 to 30. A word spans 0.36 * 30 = 10.8
    // ticks, so most ticks stay within one word.
    int i = 0;
    for (auto _ : state) {
        // 30 ticks a second through the words on screen.
        const double time = 1.0 + (i++ % 300) / 30.0;
        const std::size_t before = chips.paintedChips();
        QElapsedTimer t;
        t.start();
        take.model->clock().setTime(time);
        // Widget updates are painted when events are processed, so without this call neither the
        // time nor the count would include the repaint.
        QCoreApplication::processEvents();
        tick.push_back(msSince(t));
        // paintedChips() is a running total, so a tick's share is the difference.
        const std::size_t painted = chips.paintedChips() - before;
        most = std::max(most, painted);
        total += painted;
    }
    state.counters["p95_ms"] = p95(tick);
    state.counters["most_chips_repainted"] = static_cast<double>(most);
    state.counters["chips_repainted"] = static_cast<double>(total);
    state.counters["goal_chips"] = 2;
}
BENCHMARK(BM_PlayheadTick)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_CaptionLinesRefresh(benchmark::State& state) {
    Edit edit;
    for (std::size_t i = 0; i < kLines; ++i)
        edit.captions.push_back(Caption{Uuid::random(), i * 2.0, i * 2.0 + 1.8,
                                        "line " + std::to_string(i) + " of the spoken words",
                                        std::nullopt});
    Take take({}, edit);
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* lines = new ui::CaptionLines(take.model);
    area.setWidget(lines);
    area.resize(320, 700);
    // Fills the list before timing, so the passes measure a refresh after one edit and not the
    // first build.
    lines->refresh();
    area.show();
    QCoreApplication::processEvents();
    std::vector<double> refresh, commit;
    int i = 0;
    for (auto _ : state) {
        const std::size_t line = static_cast<std::size_t>(i * 37) % kLines;
        const std::string text = "edited " + std::to_string(i++);
        QElapsedTimer t;
        t.start();
        take.model->commit([&](Edit& e) { e.captions[line].text = text; });
        commit.push_back(msSince(t));
        t.restart();
        // Timed apart from the commit, whose cost is the reference: a refresh of 2 ms after a
        // commit of 4 ms gives a ratio of 0.5.
        lines->refresh();
        refresh.push_back(msSince(t));
    }
    state.counters["p95_ms"] = p95(refresh);
    state.counters["reference_ms"] = p95(commit);
    state.counters["ratio"] = p95(refresh) / p95(commit);
    state.counters["goal_ms"] = 5;
}
BENCHMARK(BM_CaptionLinesRefresh)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmo
