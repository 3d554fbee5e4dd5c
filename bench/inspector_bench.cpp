// The inspector with the Look tab fully open (every folding section, a frame, a border, a logo)
// over an open take:
// - the refresh after one edit, against the editor model's own commit of the same edit measured
//   in the same run (goal: the refresh at most 2 ms);
// - one step of a slider drag through to the drawn preview frame (binding write, preview update,
//   inspector refresh, then the renderer drawing the frame), against the renderer drawing the
//   same frame alone (goal: ratio at most 1.15).
// Each prints p95 milliseconds and the ratio.

#include "editor/editor_fixture.h"
#include "model/json.h"
#include "offscreen_app.h"
#include "platform/files/settings.h"
#include "render/scene/scene_renderer.h"
#include "ui/inspector/inspector_panel.h"
#include "ui/kit/controls.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace velmo {
namespace {

QApplication& app() {
    return offscreenApp("inspector-bench");
}

double msSince(const QElapsedTimer& t) {
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

struct Bench {
    FakeClock clock;
    EventLoop loop{clock};
    test::TestHost host;
    test::TempDir dir;
    std::shared_ptr<test::FakeBuilder> builder = std::make_shared<test::FakeBuilder>();
    Settings settings{dir / "settings.json"};
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<QWidget> window;
    ui::InspectorPanel* panel = nullptr;
    QImage screen{1920, 1080, QImage::Format_ARGB32_Premultiplied};

    Bench() {
        app();
        for (const char* key : {"velmo.section.frame", "velmo.section.cursor",
                                "velmo.section.colour", "velmo.section.logo", "velmo.section.crop"})
            settings.set(key, true);
        Recording r = test::testRecording(60);
        r.cursorRendered = true;
        r.osInsets = Insets{0, 0, 0.03, 0.05};
        Edit e;
        e.style.frame = ScreenFrame::macOS;
        e.style.border = 2;
        QImage logo(64, 64, QImage::Format_ARGB32);
        logo.fill(Qt::red);
        logo.save(QString::fromStdString((dir / "logo.png").string()));
        e.style.logo = LogoStyle{(dir / "logo.png").string(), CamCorner::tr, 0.08, 0.9};
        EditorServices services{
            loop,
            clock,
            host,
            [b = builder](const EditorServices::BuildRequest& q) { return (*b)(q); },
            {}};
        model = test::openModel(loop, test::makeProject(dir / "take", r, e), services,
                                std::make_unique<FakePreviewPlayback>(loop, clock))
                    .first;
        loop.runFor(1);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        panel = new ui::InspectorPanel(model, ui::InspectorServices{settings, dir / "app"},
                                       window.get());
        layout->addWidget(panel);
        window->resize(340, 900);
        window->show();
        QCoreApplication::processEvents();
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); x += 8)
                screen.setPixel(x, y, qRgb(x % 255, y % 255, 120));
    }
    QSlider* slider(const QString& name) {
        for (QSlider* s : panel->findChildren<QSlider*>())
            if (s->accessibleName() == name && s->isVisibleTo(panel)) return s;
        return nullptr;
    }
};

Bench& bench() {
    static Bench* b = new Bench;
    return *b;
}

void BM_RefreshAfterOneEdit(benchmark::State& state) {
    Bench& b = bench();
    std::vector<double> refresh, commit;
    int i = 0;
    for (auto _ : state) {
        const double value = 0.05 + (i++ % 10) * 0.01;
        // The model's own work for the edit, with the panel's refresh taken out below.
        QElapsedTimer t;
        t.start();
        b.model->commit([&](Edit& e) { e.style.padding = value; });
        const double whole = msSince(t);
        t.restart();
        b.panel->refresh();
        const double own = msSince(t);
        refresh.push_back(own);
        commit.push_back(std::max(whole - own, 1e-6));
    }
    state.counters["p95_ms"] = p95(refresh);
    state.counters["reference_ms"] = p95(commit);
    state.counters["ratio"] = p95(refresh) / p95(commit);
    state.counters["goal_ms"] = 2;
}
BENCHMARK(BM_RefreshAfterOneEdit)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_SliderDragToFrame(benchmark::State& state) {
    Bench& b = bench();
    QSlider* padding = b.slider("Padding");
    if (!padding) {
        state.SkipWithError("no Padding slider");
        return;
    }
    SceneRenderer renderer;
    const QSize out(1920, 1080);
    renderer.draw(b.screen, nullptr, 5, b.model->box()->get(), out);
    padding->setSliderDown(true);
    std::vector<double> drag, alone;
    int i = 0;
    for (auto _ : state) {
        const int position = 200 + (i++ % 40) * 15;
        // The renderer alone on a scene with the same change, so both meet the same caches.
        RenderScene scene = b.model->box()->get();
        scene.edit.style.padding = 0.2 * position / 1000.0 + 1e-4;
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(renderer.draw(b.screen, nullptr, 5, scene, out));
        alone.push_back(msSince(t));
        t.restart();
        padding->setSliderPosition(position);
        benchmark::DoNotOptimize(renderer.draw(b.screen, nullptr, 5, b.model->box()->get(), out));
        drag.push_back(msSince(t));
    }
    padding->setSliderDown(false);
    state.counters["p95_ms"] = p95(drag);
    state.counters["reference_ms"] = p95(alone);
    state.counters["ratio"] = p95(drag) / p95(alone);
    state.counters["goal_ratio"] = 1.15;
}
BENCHMARK(BM_SliderDragToFrame)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmo
