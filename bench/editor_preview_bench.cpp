// What showing one preview frame costs the main thread: the editor's preview handed a new 1080p
// frame and repainting its picture (scaled into a 1000-point-wide view, rounded corners and
// border drawn over it), against the plain scaled copy of the same frame into a picture of the
// same size measured in the same run. Goal: at most 2 ms a frame.

#include "editor/editor_fixture.h"
#include "editor/editor_model.h"
#include "offscreen_app.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_clock.h"
#include "render/preview/fake_preview_playback.h"
#include "ui/editor/preview_view.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fmt/format.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

QApplication& app() {
    return offscreenApp("editor-preview-bench");
}

// Two different 1080p frames, so every present really changes the picture.
std::vector<QImage> frames() {
    std::vector<QImage> out;
    for (int i = 0; i < 2; ++i) {
        QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        image.fill(i ? QColor(30, 90, 200) : QColor(220, 120, 40));
        QPainter p(&image);
        p.setPen(Qt::white);
        p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("frame %1").arg(i));
        out.push_back(image);
    }
    return out;
}

struct Preview {
    FakeClock clock;
    EventLoop loop{clock};
    test::TestHost host;
    test::FakeBuilder builder; // lives as long as the model that builds with it
    fs::path folder;
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<ui::PreviewView> view;

    Preview() {
        app();
        folder = fs::temp_directory_path() / fmt::format("velmo-preview-bench-{}", ::getpid());
        fs::create_directories(folder);
        Recording r;
        r.duration = 10;
        r.pixelSize = {1920, 1080};
        auto project = std::make_shared<Project>(folder, r, Edit{});
        project->save();
        EditorServices services{
            loop,
            clock,
            host,
            [this](const EditorServices::BuildRequest& request) { return builder(request); },
            {}};
        model = test::openModel(loop, project, services,
                                std::make_unique<FakePreviewPlayback>(loop, clock))
                    .first;
        view = std::make_unique<ui::PreviewView>(model, clock);
        view->resize(1024, 600);
        view->show();
        QCoreApplication::processEvents();
    }
    ~Preview() {
        view.reset();
        model.reset();
        fs::remove_all(folder);
    }
};

// Each iteration shows one frame in the preview and, alternately timed, makes the reference copy of
// the same frame; the counters give both in milliseconds of wall time and their ratio.
void BM_PreviewPresentsAFrame(benchmark::State& state) {
    Preview preview;
    const auto images = frames();
    const QRect picture = preview.view->pictureRect();
    QImage target(picture.size(), QImage::Format_ARGB32_Premultiplied);
    using Clock = std::chrono::steady_clock;
    Clock::duration shown{}, copied{};
    std::size_t i = 0;
    for (auto _ : state) {
        const QImage& frame = images[i++ % images.size()];
        auto t0 = Clock::now();
        preview.view->present(frame);
        preview.view->repaint(picture);
        auto t1 = Clock::now();
        {
            QPainter p(&target);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target.rect(), frame);
        }
        auto t2 = Clock::now();
        shown += t1 - t0;
        copied += t2 - t1;
    }
    const double n = double(state.iterations());
    const double ms = std::chrono::duration<double, std::milli>(shown).count() / n;
    const double reference = std::chrono::duration<double, std::milli>(copied).count() / n;
    state.counters["preview_ms"] = ms;
    state.counters["reference_ms"] = reference;
    state.counters["ratio"] = ms / reference;
}
BENCHMARK(BM_PreviewPresentsAFrame)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

} // namespace
} // namespace velmo
