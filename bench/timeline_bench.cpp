// The timeline over a synthetic 2-hour take (2,400 captions, 600 cuts, 300 zooms, 144,000 waveform
// peaks) at 4, 20 and 100 points per second: a full repaint of the visible lanes, a playhead tick
// (which must repaint no lane), and one move of a dragged caption (edit write, preview update and
// repaint). Each prints p95 milliseconds and a ratio against the reference measured in the same
// run: repainting the same viewport from the picture already painted (the floor of any repaint).
// The device-pixel ratio is the platform's: run once more with QT_SCALE_FACTOR=2 for ratio 2.

#include "editor/editor_fixture.h"
#include "offscreen_app.h"
#include "ui/kit/theme.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

namespace velmo {
namespace {

// Runs three Google Benchmark cases on one shared Bench, each registered at the three scales. Each
// case sets the scale, puts the canvas in a known state, times its own operation per iteration,
// and passes the samples to report(), which measures the reference at the same zoom and scroll.
// Since the take and its view outlive each case, a case has to set up the scroll position it needs
// and can't rely on a fresh model.
constexpr double kDuration = 7200;
constexpr int kViewport = 1016;

QApplication& app() {
    return offscreenApp("timeline-bench");
}

// Spreads the items evenly over the whole take, so any scroll position shows a similar load.
// Captions fill 2.5 s of every 3 s, the last ending at 7199.5 s; cuts come every 12 s and zooms
// every 24 s.
Edit longEdit() {
    Edit e;
    for (int i = 0; i < 2400; ++i) {
        Caption c;
        c.start = i * 3.0;
        c.end = i * 3.0 + 2.5;
        c.text = "Caption line number " + std::to_string(i) + " with a few more words";
        e.captions.push_back(std::move(c));
    }
    for (int i = 0; i < 600; ++i) {
        Cut c;
        c.start = i * 12.0 + 4;
        c.end = c.start + 1;
        e.cuts.push_back(c);
    }
    for (int i = 0; i < 300; ++i) {
        Zoom z;
        z.start = i * 24.0 + 1;
        z.end = z.start + 4;
        z.scale = 1.5;
        e.zooms.push_back(z);
    }
    return e;
}

// One open take and its timeline, kept for the whole run.
struct Bench {
    FakeClock clock;
    EventLoop loop{clock};
    test::TestHost host;
    test::TempDir dir;
    std::shared_ptr<test::FakeBuilder> builder = std::make_shared<test::FakeBuilder>();
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<ui::timeline::TimelineView> view;

    Bench() {
        // The application object has to exist before the view is made, as Qt allows no widget
        // without one.
        app();
        Recording r = test::testRecording(kDuration);
        for (int i = 0; i < 72000; ++i)
            r.activity.push_back(Activity{i * 0.1, 0, 0, 1, 1, (i % 23) * 0.003});
        EditorServices services{
            loop, clock, host,
            [b = builder](const EditorServices::BuildRequest& q) { return (*b)(q); },
            [](const MediaFile&, int perSecond) {
                // One peak per step over the take: 7200 s at 20 per second gives 144,000.
                std::vector<float> peaks(static_cast<std::size_t>(kDuration * perSecond));
                // 7919 shares no factor with 1000, so the peaks run through all 1000 levels from 0
                // to 0.999 before repeating, and are the same in every run.
                for (std::size_t i = 0; i < peaks.size(); ++i)
                    peaks[i] = static_cast<float>((i * 7919) % 1000) / 1000.f;
                return peaks;
            }};
        model = test::openModel(loop, test::makeProject(dir / "take", r, longEdit()), services,
                                std::make_unique<FakePreviewPlayback>(loop, clock))
                    .first;
        loop.runFor(1);
        view = std::make_unique<ui::timeline::TimelineView>(model);
        view->resize(kViewport + 70 + 16, 300);
        // Qt's repaint() does nothing on a hidden widget, so the view must be shown before
        // anything is timed.
        view->show();
        QCoreApplication::processEvents();
    }
    ui::timeline::TimelineCanvas& canvas() { return *view->canvas(); }
    void setPps(double pps) {
        // The level is the wanted content width over 1000 px: 4 points per second gives 28,800 /
        // 1000 = 28.8, and 100 gives 720.
        view->setZoomLevel(pps * kDuration / (kViewport - 16));
        QCoreApplication::processEvents();
    }
    double paintOnce() {
        QElapsedTimer t;
        t.start();
        // repaint() paints before it returns, where update() would only queue a paint, so the
        // timer covers the whole paint.
        canvas().viewport()->repaint();
        return static_cast<double>(t.nsecsElapsed()) / 1e6;
    }
};

Bench& bench() {
    // Built on first use and never deleted, so no widget is destroyed during static destruction at
    // exit.
    static Bench* b = new Bench;
    return *b;
}

// Nothing scrolls or changes between these 50 paints, so they show the cost of putting up the
// finished picture.
double floorMs(Bench& b) {
    std::vector<double> v;
    for (int i = 0; i < 50; ++i)
        v.push_back(b.paintOnce());
    return p95(v);
}

void report(benchmark::State& state, Bench& b, const std::vector<double>& times) {
    // Measured after the case's own loop, so these paints never mix with its samples.
    const double reference = floorMs(b);
    state.counters["p95_ms"] = p95(times);
    state.counters["reference_ms"] = reference;
    state.counters["ratio"] = reference > 0 ? p95(times) / reference : 0;
    state.counters["pps"] = b.canvas().pps();
    state.counters["dpr"] = b.canvas().viewport()->devicePixelRatioF();
}

void BM_FullRepaint(benchmark::State& state) {
    Bench& b = bench();
    b.setPps(static_cast<double>(state.range(0)));
    // A fixed seed gives the same sequence of scroll positions at each scale and in each run.
    std::mt19937 random(7);
    std::vector<double> times;
    const double content = b.canvas().contentWidth();
    for (auto _ : state) {
        // The lower bound of 0 keeps the range valid when the content is narrower than the
        // viewport.
        std::uniform_real_distribution<double> x(0, std::max(content - kViewport, 0.0));
        b.canvas().scrollTo(x(random)); // invalidates the picture
        // Only the paint is in the sample; the scroll before it is outside the timer.
        times.push_back(b.paintOnce());
    }
    report(state, b, times);
}
BENCHMARK(BM_FullRepaint)
    ->Arg(4)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

void BM_PlayheadTick(benchmark::State& state) {
    Bench& b = bench();
    b.setPps(static_cast<double>(state.range(0)));
    b.canvas().scrollTo(0);
    // Paints the lanes at the new zoom and scroll now, so that render isn't counted against the
    // ticks.
    b.paintOnce();
    const int renders = b.canvas().renders();
    const double visible = kViewport / b.canvas().pps();
    std::vector<double> times;
    double t = 0;
    for (auto _ : state) {
        // Keeps the playhead inside the visible span, 1016 / 4 = 254 s at the lowest scale and
        // 10.16 s at the highest, where 300 ticks reach just 10 s.
        t = std::fmod(t + 1.0 / 30, visible);
        QElapsedTimer timer;
        timer.start();
        b.model->clock().setTime(t);
        QCoreApplication::processEvents(); // the moved playhead's own paint
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // Read before report(), whose reference paints could otherwise add to the count.
    state.counters["lane_repaints"] = b.canvas().renders() - renders;
    report(state, b, times);
}
BENCHMARK(BM_PlayheadTick)
    ->Arg(4)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

void BM_DragMove(benchmark::State& state) {
    Bench& b = bench();
    b.setPps(static_cast<double>(state.range(0)));
    auto& canvas = b.canvas();
    // The caption in the middle of the take, scrolled into view.
    const Caption& c = b.model->edit().captions[1200];
    canvas.scrollTo(c.start * canvas.pps() - 300);
    QCoreApplication::processEvents();
    const QRectF r = canvas.blockRect(ui::SegmentLane::Kind::caption, c.id);
    const QPointF from = r.center();
    // sendEvent() runs the handler before it returns, so a timed move includes all the work done
    // in it. The held buttons are empty on release, as Qt reports the state after the event.
    auto send = [&](QEvent::Type type, QPointF at) {
        QMouseEvent e(type, at, canvas.viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton
                                                         : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
        QApplication::sendEvent(canvas.viewport(), &e);
    };
    send(QEvent::MouseButtonPress, from);
    // This first move away from the press point is left out of the samples.
    send(QEvent::MouseMove, from + QPointF(3, 0));
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        // Offsets climb from 3 to 14.4 px in 0.6 px steps, then start over every 20 moves.
        const double dx = 3 + (step++ % 20) * 0.6; // within the caption's free room
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, from + QPointF(dx, 0));
        canvas.viewport()->repaint();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    // Ends the drag at the press point, so the next case doesn't begin with the button held.
    send(QEvent::MouseButtonRelease, from);
    // Lets the loop run before report() measures its reference, so work left on it by the drag
    // doesn't fall into those paints.
    b.loop.runFor(1);
    report(state, b, times);
}
BENCHMARK(BM_DragMove)->Arg(4)->Arg(20)->Arg(100)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmo
