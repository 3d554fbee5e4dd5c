// The Cursor section: the keyboard-shortcut overlay, and the cursor the editor draws (or a note
// when the cursor is part of the video).

#include "model/string_table.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"

#include <QHBoxLayout>
#include <cmath>

namespace velmo::ui {

namespace {

// name is a text key that goes through i18n when buildCursor makes the button; value is what a
// click stores in style.cursor.smoothing and what smoothingLit compares with.
struct SmoothingPreset {
    const char* name;
    double value;
};
// The values lie at least 0.25 apart, so with smoothingLit's 0.01 tolerance at most one button is
// lit. Two presets closer than 0.02 could both light for a value between them.
constexpr SmoothingPreset kSmoothing[] = {{textKey("Raw"), 0.0},
                                          {textKey("Fast"), 0.25},
                                          {textKey("Smooth"), 0.5},
                                          {textKey("Mellow"), 0.8}};

} // namespace

// A preset is lit while the smoothing is within 0.01 of it.
bool smoothingLit(double smoothing, double preset) {
    // The distance must be strictly below 0.01: 0.255 lights the 0.25 preset, while 0.27 lights
    // none of the four.
    return std::abs(smoothing - preset) < 0.01;
}

// The row callbacks hold c by reference and its model as a raw pointer, so both must outlive the
// widgets built here.
void buildCursor(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    const auto commit = [&c] { c.bind.commit(); };
    const auto keys = [model] { return model->edit().style.showKeys; };
    // Read once while building, so the set of rows is fixed from then on; showKeys and cursor.show
    // are read again on each call of their conditions.
    const bool drawn = model->project().recording.isCursorRendered();
    const auto cursorShown = [model, drawn] { return drawn && model->edit().style.cursor.show; };

    column.toggle(i18n("Show keyboard shortcuts"),
                  c.bind.discrete<bool>([](Edit& e) -> bool& { return e.style.showKeys; }));
    column.popup<KeyPlace>(
        i18n("Position"),
        {{KeyPlace::bottomLeft, i18n("Bottom left")},
         {KeyPlace::bottom, i18n("Bottom")},
         {KeyPlace::bottomRight, i18n("Bottom right")},
         {KeyPlace::topLeft, i18n("Top left")},
         {KeyPlace::top, i18n("Top")},
         {KeyPlace::topRight, i18n("Top right")}},
        c.bind.discrete<KeyPlace>([](Edit& e) -> KeyPlace& { return e.style.keys.place; }), keys);
    column.slider(i18n("Key size"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.keys.size; }), 0.6,
                  1.6, commit, formatted("%.1f×"), keys);
    column.slider(i18n("Stays up"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.keys.linger; }), 0.6,
                  3.0, commit, formatted("%.1f s"), keys);

    // The shortcut rows above are built for either kind of recording. Without a drawn cursor the
    // note takes the place of all the cursor rows.
    if (!drawn) {
        column.note(i18n("This take has the cursor built into the video. Record a new "
                         "take to resize or smooth it."));
        return;
    }
    column.toggle(i18n("Show cursor"),
                  c.bind.discrete<bool>([](Edit& e) -> bool& { return e.style.cursor.show; }));
    column.slider(i18n("Size"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.cursor.size; }), 0.5,
                  3.0, commit, formatted("%.1f×"), cursorShown);
    // This slider and the preset buttons below edit the same field, so dragging it to 0.5 lights
    // Smooth.
    column.slider(i18n("Smoothing"),
                  c.bind.live<double>([](Edit& e) -> double& { return e.style.cursor.smoothing; }),
                  0, 1, commit, ValueSlider::percent, cursorShown);

    auto* presets = new QWidget;
    auto* row = new QHBoxLayout(presets);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    std::vector<std::pair<QPushButton*, double>> buttons;
    for (const SmoothingPreset& p : kSmoothing) {
        auto* b = new QPushButton(i18n(p.name), presets);
        b->setAccessibleName(b->text());
        b->setFont(pixelFont(b->font(), 11));
        const double value = p.value;
        QObject::connect(b, &QPushButton::clicked, b, [&c, value] {
            // Unlike the slider's live writes, a click commits its own undo step, and none when
            // the smoothing already has this value.
            c.bind.commit([&](Edit& e) { e.style.cursor.smoothing = value; });
        });
        row->addWidget(b);
        buttons.emplace_back(b, value);
    }
    row->addStretch(1);
    // The refresh callback keeps its own copy of the button list. The buttons are children of
    // presets, so the pointers stay good as long as that widget does.
    column.add(
        presets,
        [model, buttons] {
            for (const auto& [b, value] : buttons)
                tint(b, smoothingLit(model->edit().style.cursor.smoothing, value));
        },
        cursorShown);

    // path is a plain function pointer, as discrete() expects, so the lambdas in the table must
    // not capture anything.
    struct Switch {
        const char* label;
        bool& (*path)(Edit&);
    };
    const Switch switches[] = {
        {textKey("Lean into moves"), [](Edit& e) -> bool& { return e.style.cursor.tilt; }},
        {textKey("Touch circle"), [](Edit& e) -> bool& { return e.style.cursor.circle; }},
        {textKey("Hide when resting"), [](Edit& e) -> bool& { return e.style.cursor.hideIdle; }},
        {textKey("Light cursor"), [](Edit& e) -> bool& { return e.style.cursor.invert; }}};
    for (const Switch& s : switches)
        column.toggle(i18n(s.label), c.bind.discrete<bool>(s.path), cursorShown);
}

} // namespace velmo::ui
