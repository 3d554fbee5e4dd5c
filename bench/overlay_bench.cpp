// What each overlay layer adds to a 1920 × 1080 frame once its pictures are cached: the cursor
// (still and moving with its blur), two click ripples, a caption line, the keycap strip, the
// camera bubble from a 1280 × 720 camera, three callouts, the logo, an intro card and a text
// screen. Each layer draws onto a copy-free frame; figures are medians of the repetitions. The
// caption and keycap pictures are also timed when they must be drawn anew.

#include "render/layers/annotation_layer.h"
#include "render/layers/camera_bubble.h"
#include "render/layers/caption_layer.h"
#include "render/layers/cursor_layer.h"
#include "render/layers/keystroke_layer.h"
#include "render/layers/ripple_layer.h"
#include "render/scene/scene_renderer.h"

#include <QGuiApplication>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstdlib>

namespace velmo {
namespace {

const QSizeF kOut(1920, 1080);

// Text and painting need a live QGuiApplication, so each benchmark reaches this first, directly or
// through drawLoop. The platform variable has to be set before the constructor reads it, and it
// replaces any value from the environment. argc, name and argv are static because Qt keeps
// referring to them after this function returns.
void ensureGui() {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "overlay_bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives as long as the program
}

// One picture shared by the whole program and never cleared, so each iteration paints over what
// earlier ones left, and BM_Card gets it in that state.
QImage& frame() {
    static QImage image = [] {
        QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
        img.fill(QColor(40, 60, 90));
        return img;
    }();
    return image;
}

Framing framing() {
    Framing f;
    // A margin of 5 % on every side: 96 of 1920 and 54 of 1080, which keeps the rectangle at 16:9.
    f.rect = QRectF(96, 54, 1728, 972);
    f.center = QPointF(960, 540);
    f.focus = QPointF(700, 400);
    f.hasScreen = true;
    return f;
}

// Everything here is timed around second 5, the moment the layers are drawn at: the caption spans
// 3 to 7 and the clicks and keystrokes come just before 5. Moving one of these times can leave its
// benchmark with nothing to draw.
RenderScene scene() {
    RenderScene s;
    Recording& r = s.recording.mutate();
    r.duration = 10;
    r.pixelSize = {1920, 1080};
    r.pointSize = Size{960, 540};
    r.cursorRendered = true;
    // 601 samples, so the last one falls exactly on the duration of 10. At second 5 (i = 300) the
    // cursor is at 0.7, 0.4 and still moving.
    for (int i = 0; i <= 600; ++i)
        r.cursor.push_back({i / 60.0, 0.1 + 0.12 * i / 60.0, 0.3 + 0.02 * i / 60.0, {}});
    r.clicks = {{4.8, 0.5, 0.4}, {4.9, 0.52, 0.42}};
    r.keystrokes = std::vector<KeyStroke>{{4.5, "⇧⌘K"}, {4.8, "⇧⌘K"}};
    Caption line;
    line.start = 3;
    line.end = 7;
    line.text = "Every layer of the frame is measured on its own";
    s.edit.captions = {line};
    s.edit.style.keys.size = 1;
    return s;
}

template <class Draw> void drawLoop(benchmark::State& state, Draw draw) {
    ensureGui();
    // Bound by reference: a QImage copy would share its pixels and make the first painter detach,
    // copying 1920 × 1080 × 4 = 8,294,400 bytes.
    QImage& target = frame();
    for (auto _ : state) {
        // A new painter each time keeps the state one draw sets from reaching the next; its set-up
        // and end are part of the figure.
        QPainter p(&target);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        draw(p);
    }
}

void BM_Cursor(benchmark::State& state) {
    RenderCache cache;
    RenderScene s = scene();
    // Both arguments draw the same moment of the same cursor path; only the blur strength differs.
    s.edit.style.motionBlur = state.range(0) ? 0.5 : 0;
    drawLoop(state, [&](QPainter& p) { CursorLayer::draw(p, cache, 5, s, framing(), kOut, 0.9); });
}
BENCHMARK(BM_Cursor)->Arg(0)->Arg(1)->ArgName("motionBlur")->Unit(benchmark::kMillisecond);

// The two clicks are 0.2 and 0.1 seconds old at second 5, so they are drawn at different ages. No
// RenderCache is passed here.
void BM_Ripples(benchmark::State& state) {
    const RenderScene s = scene();
    drawLoop(state, [&](QPainter& p) { RippleLayer::draw(p, 5, s, framing(), kOut, 1); });
}
BENCHMARK(BM_Ripples)->Unit(benchmark::kMillisecond);

void BM_Caption(benchmark::State& state) {
    RenderCache cache;
    const RenderScene s = scene();
    drawLoop(state, [&](QPainter& p) { CaptionLayer::draw(p, cache, s, 5, kOut, 1); });
}
BENCHMARK(BM_Caption)->Unit(benchmark::kMillisecond);

void BM_CaptionRedrawn(benchmark::State& state) {
    ensureGui();
    RenderCache cache;
    const CaptionStyle style;
    std::size_t word = 0;
    // The last argument runs 0 to 5 and starts over, so no two calls in a row ask for the same
    // picture.
    for (auto _ : state)
        benchmark::DoNotOptimize(CaptionLayer::caption(
            cache, "Every layer of the frame is measured", style, Aspect::wide, kOut, word++ % 6));
}
BENCHMARK(BM_CaptionRedrawn)->Unit(benchmark::kMillisecond);

void BM_Keycaps(benchmark::State& state) {
    RenderCache cache;
    const RenderScene s = scene();
    // Looked up once, outside the timing. The loop dereferences the result, so scene() must have a
    // keystroke active at second 5.
    const auto active = Keycaps::active(*s.recording->keystrokes, 5, 1.4);
    drawLoop(state, [&](QPainter& p) {
        Keycaps::draw(p, cache, *active, s.edit.style.keys, false, kOut, 1);
    });
}
BENCHMARK(BM_Keycaps)->Unit(benchmark::kMillisecond);

void BM_KeycapsRedrawn(benchmark::State& state) {
    ensureGui();
    int count = 1;
    // The count runs 2, 3 … 9, 1 and around again, so consecutive pictures differ.
    for (auto _ : state)
        benchmark::DoNotOptimize(Keycaps::image("⇧⌘K", count++ % 9 + 1, 58, 2));
}
BENCHMARK(BM_KeycapsRedrawn)->Unit(benchmark::kMillisecond);

void BM_CameraBubble(benchmark::State& state) {
    RenderCache cache;
    QImage camera(1280, 720, QImage::Format_ARGB32_Premultiplied);
    camera.fill(QColor(200, 140, 90));
    CamStyle style;
    // Argument 1: the focus comes near, so the bubble shrinks and fades.
    Framing f = framing();
    if (state.range(0)) f.focus = QPointF(1765, 925);
    drawLoop(state, [&](QPainter& p) { CameraBubble::draw(p, cache, camera, f, style, kOut, 1); });
}
BENCHMARK(BM_CameraBubble)->Arg(0)->Arg(1)->ArgName("dodged")->Unit(benchmark::kMillisecond);

void BM_Callouts(benchmark::State& state) {
    Annotation text, arrow, box;
    text.text = "A note on the screen";
    arrow.kind = AnnotationKind::arrow;
    box.kind = AnnotationKind::box;
    drawLoop(state, [&](QPainter& p) {
        // The three callouts are made and drawn in every iteration, so the figure is their sum.
        // Only the first entry names std::tuple; the braced ones take its type.
        for (const auto& [a, from, to] : {std::tuple{&text, QPointF(200, 200), QPointF(200, 200)},
                                          {&arrow, QPointF(600, 700), QPointF(900, 500)},
                                          {&box, QPointF(1000, 200), QPointF(1400, 450)}})
            if (auto placed = AnnotationArt::image(*a, from, to, 1, 1, 1, kOut))
                p.drawImage(placed->at, placed->image);
    });
}
BENCHMARK(BM_Callouts)->Unit(benchmark::kMillisecond);

void BM_Card(benchmark::State& state) {
    ensureGui();
    // Kept outside the loop, so whatever the renderer holds on to after the first card serves the
    // later ones.
    SceneRenderer renderer;
    const Style style;
    const Card card{"A title card", "With its subtitle", 2};
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.withCard(card, 0.3, frame(), style, kOut.toSize()));
}
BENCHMARK(BM_Card)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velmo
