// The library window over 1,000 takes: a reload of the take list with the grid, sidebar and
// search index rebuilt on the main thread (reference: Project::all alone, what any reload must
// read), one search keystroke (reference: reading every take's search text once, what a search
// without the index would pay per keystroke), and the first 12 card stills (reference: 12 runs of
// `ffmpeg -ss … -frames:v 1` on the same movies). Counters: ratio and milliseconds.

#include "model/project.h"
#include "model/whole_file.h"
#include "offscreen_app.h"
#include "platform/files/settings.h"
#include "support/media_fixture.h"
#include "ui/kit/theme.h"
#include "ui/library/card_loader.h"
#include "ui/library/home_view.h"
#include "ui/library/take_actions.h"
#include "ui/shell/app_state.h"
#include "ui/shell/qt_main_loop.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Times the window's work and a plain reference in turn within each round, so both meet a similar
// machine load. Only the spans read from the timer go into the counters; the time the benchmark
// library itself reports covers both sides together. makeLibrary() generates the takes before the
// timed loops, in a separate folder for each kind, and Cleanup deletes them at exit.
constexpr int kTakes = 1000, kStills = 12;

QApplication& app() {
    return offscreenApp("library-window-bench", false);
}

// Removes the generated libraries when the program ends.
struct Cleanup {
    std::vector<fs::path> folders;
    ~Cleanup() {
        // The error_code form of remove_all reports a failed removal without throwing, since an
        // exception leaving a destructor would end the program.
        std::error_code ec;
        for (const auto& f : folders)
            fs::remove_all(f, ec);
    }
};

// Builds a library of count takes, or returns the one this process has already built for the same
// kind. The process id in the path keeps parallel runs apart, and the done file, written last,
// tells a complete library from a partial one.
fs::path makeLibrary(const std::string& kind, int count, bool movies) {
    static Cleanup cleanup;
    fs::path p = fs::temp_directory_path() / fmt::format("velmo-{}-bench-{}", kind, ::getpid());
    if (fs::exists(p / "done")) return p;
    // Comes after the early return, so a reused library is not listed twice.
    cleanup.folders.push_back(p);
    fs::create_directories(p);
    for (int i = 0; i < count; ++i) {
        const fs::path folder = p / fmt::format("Velmo 2026-01-01 at {:04d}", i);
        fs::create_directories(folder);
        Recording r;
        r.duration = movies ? 3 : 10 + i % 50;
        r.pixelSize = movies ? Size{320, 240} : Size{2880, 1800};
        Edit edit;
        for (int k = 0; k < 5; ++k)
            edit.captions.push_back(
                Caption{.start = k * 2.0, .end = k * 2.0 + 1.5, .text = "A caption line"});
        Project take(folder, r, edit);
        take.title = fmt::format("Demo {}", i);
        take.save();
        if (movies) test::writePatternMovie(folder / "screen.mov");
    }
    writeFileAtomically(p / "done", "");
    return p;
}

double ms(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e6;
}

void BM_ReloadAndSearch(benchmark::State& state) {
    app();
    const fs::path lib = makeLibrary("window", kTakes, false);
    ui::QtMainLoop loop;
    // The settings file lies inside the library folder, so Cleanup removes it with the takes.
    Settings settings(lib / "settings.json");
    ui::AppState appState(
        {loop, settings, lib, nullptr, {}, {}, [](const fs::path&) { return std::int64_t{0}; }});
    ui::TakeActions actions(appState, {});
    ui::HomeView view(appState, actions, {});
    view.resize(1100, 720);
    view.show();
    // Handles the events of the first showing here, so that the first timed reload does not pay
    // for them.
    QCoreApplication::processEvents();
    // Sums over all rounds. The millisecond counters divide them by rounds, while the ratios
    // divide sum by sum, where the number of rounds cancels out.
    double reload = 0, reference = 0, keystroke = 0, searchRef = 0;
    int rounds = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(Project::all(lib));
        reference += ms(t);
        t.restart();
        appState.reloadProjects();
        QCoreApplication::processEvents(); // the grid paints its first cards
        reload += ms(t);

        t.restart();
        for (const auto& take : appState.projects())
            benchmark::DoNotOptimize(take->searchText());
        searchRef += ms(t);
        const char* typed[] = {"d", "de", "dem", "demo", "demo 9", "demo 99"};
        t.restart();
        for (const char* text : typed)
            view.searchField()->setText(QString::fromLatin1(text));
        // Averages over the six texts, so a round adds the cost of one keystroke: 12 ms for all
        // six adds 2 ms. The ratio holds this against one pass over every take's search text.
        keystroke += ms(t) / std::size(typed);
        view.searchField()->clear();
        ++rounds;
    }
    state.counters["reload_ms"] = reload / rounds;
    state.counters["reload_ratio"] = reload / reference;
    state.counters["keystroke_ms"] = keystroke / rounds;
    state.counters["keystroke_ratio"] = keystroke / searchRef;
}
BENCHMARK(BM_ReloadAndSearch)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstStills(benchmark::State& state) {
    const fs::path lib = makeLibrary("stills", kStills, true);
    // Loaded before the loop, so neither side's time includes reading the projects.
    auto takes = Project::all(lib);
    double ours = 0, ffmpeg = 0;
    int rounds = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (const auto& take : takes)
            benchmark::DoNotOptimize(ui::CardLoader::takeStill(*take, 640));
        ours += ms(t);
        t.restart();
        for (const auto& take : takes) {
            auto movie = (take->folder() / "screen.mov").string();
            auto time = fmt::format("{}", take->thumbnailTime());
            // With -ss ahead of -i, ffmpeg seeks in the input instead of decoding everything up to
            // that time, and the null output discards the frame, so no picture file is written.
            std::vector<std::string> argv{"ffmpeg", "-v",        "quiet", "-ss", time,   "-i",
                                          movie,    "-frames:v", "1",     "-f",  "null", "-"};
            if (test::runProgram(argv) != 0) state.SkipWithError("ffmpeg failed");
        }
        ffmpeg += ms(t);
        ++rounds;
    }
    state.counters["stills_ms"] = ours / rounds;
    state.counters["ratio_vs_ffmpeg"] = ours / ffmpeg;
}
BENCHMARK(BM_FirstStills)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace velmo
