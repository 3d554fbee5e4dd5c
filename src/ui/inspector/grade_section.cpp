// The Colour section (the take's colour grade) and the Crop section.

#include "model/edit_changes.h"
#include "model/string_table.h"
#include "ui/inspector/flow_layout.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"

#include <QGridLayout>
#include <QHBoxLayout>

namespace velmo::ui {

// Offers two ways into the same style.tone: a look button replaces the whole tone, a slider
// changes one field of it. Because buttons are marked by comparing whole tones, moving a slider
// after choosing a look takes the mark away unless the result happens to equal a look.
void buildGrade(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    const auto commit = [&c] { c.bind.commit(); };

    auto* looks = new QWidget;
    auto* flow = new FlowLayout(6, 6, looks);
    std::vector<std::pair<QPushButton*, Tone>> buttons;
    for (const NamedTone& named : Tone::looks()) {
        auto* b = new QPushButton(i18n(named.name), looks);
        b->setAccessibleName(b->text());
        b->setFont(pixelFont(b->font(), 11));
        // Copied, because the click handler runs long after the loop variable is gone.
        const Tone tone = named.tone;
        QObject::connect(b, &QPushButton::clicked, b,
                         [&c, tone] { c.bind.commit([&](Edit& e) { e.style.tone = tone; }); });
        flow->addWidget(b);
        buttons.emplace_back(b, tone);
    }
    // The vector is captured by value since the local one ends with this function; the buttons
    // themselves belong to looks.
    column.add(looks, [model, buttons] {
        for (const auto& [b, tone] : buttons)
            tint(b, model->edit().style.tone == tone);
    });

    // One row of the table below. The label stays an untranslated key until the loop passes it to
    // i18n, and path is a plain function pointer, so its lambda can't capture anything.
    struct GradeSlider {
        const char* label;
        double& (*path)(Edit&);
        double min, max;
        ValueSlider::Format format;
    };
    // Contrast and saturation have ranges centred on 1 and pass an extra -1 to their format; the
    // signed ones centred on 0 do without. The + in a format shows the sign of positive values
    // too.
    const GradeSlider sliders[] = {
        {textKey("Exposure"), [](Edit& e) -> double& { return e.style.tone.exposure; }, -1, 1,
         formatted("%+.1f")},
        {textKey("Brightness"), [](Edit& e) -> double& { return e.style.tone.brightness; }, -0.3,
         0.3, formatted("%+.0f", 100)},
        {textKey("Contrast"), [](Edit& e) -> double& { return e.style.tone.contrast; }, 0.7, 1.3,
         formatted("%+.0f", 100, -1)},
        {textKey("Saturation"), [](Edit& e) -> double& { return e.style.tone.saturation; }, 0, 2,
         formatted("%+.0f", 100, -1)},
        {textKey("Temperature"), [](Edit& e) -> double& { return e.style.tone.temperature; }, -1, 1,
         formatted("%+.0f", 100)},
        {textKey("Tint"), [](Edit& e) -> double& { return e.style.tone.tint; }, -1, 1,
         formatted("%+.0f", 100)},
        {textKey("Fade"), [](Edit& e) -> double& { return e.style.tone.fade; }, 0, 1,
         ValueSlider::percent},
        {textKey("Split tone"), [](Edit& e) -> double& { return e.style.tone.split; }, 0, 1,
         ValueSlider::percent},
        {textKey("Vignette"), [](Edit& e) -> double& { return e.style.tone.vignette; }, 0, 1,
         ValueSlider::percent},
        {textKey("Grain"), [](Edit& e) -> double& { return e.style.tone.grain; }, 0, 1,
         ValueSlider::percent},
        {textKey("Strength"), [](Edit& e) -> double& { return e.style.tone.intensity; }, 0, 1,
         ValueSlider::percent}};
    for (const GradeSlider& s : sliders)
        column.slider(i18n(s.label), c.bind.live<double>(s.path), s.min, s.max, commit, s.format);
    // Puts back a default Tone in one commit, strength included. The condition makes the same
    // comparison, so it turns false once the reset is applied.
    column.button(
        i18n("Reset"), [&c] { c.bind.commit([](Edit& e) { e.style.tone = Tone{}; }); },
        ButtonLook::link, [model] { return !(model->edit().style.tone == Tone{}); });
}

// False when the recording has no bar insets or the crop already equals them. With bars of 0.03 at
// the top, a crop moved on to 0.05 there makes it true again, so the button returns and can take
// the crop back to the bars.
bool offersBarCrop(const std::optional<Insets>& bars, const Insets& crop) {
    return bars && !(*bars == crop);
}

void buildCrop(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    // Read once while the section is built; the button and its condition keep this copy and don't
    // look at the recording again.
    const std::optional<Insets> bars = model->project().recording.osInsets;

    auto* heading = new QWidget;
    auto* h = new QHBoxLayout(heading);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(new SectionLabel(i18n("Crop screen"), heading), 1, Qt::AlignBottom);
    // "&&": a single ampersand would mark a shortcut letter.
    auto* hide = new QPushButton(i18n("Hide top bar && panels"), heading);
    // A screen reader takes this name as it stands, so it has the single ampersand that the button
    // text can't use.
    hide->setAccessibleName(i18n("Hide top bar & panels"));
    styleButton(hide, ButtonLook::link);
    QObject::connect(hide, &QPushButton::clicked, hide,
                     [&c, bars] { c.bind.commit([&](Edit& e) { hideDesktopBars(e, bars); }); });
    h->addWidget(hide, 0, Qt::AlignBottom);
    // Run on each refresh, so the button also comes and goes when the crop is changed by the
    // sliders below or by undo.
    column.add(heading, [model, hide, bars] {
        hide->setVisible(offersBarCrop(bars, model->edit().style.crop));
    });
    column.note(i18n("Top bar and panels are removed automatically. Adjust here if you "
                     "want more or less."));

    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setHorizontalSpacing(14);
    g->setVerticalSpacing(8);
    struct Edge {
        const char* label;
        double& (*path)(Edit&);
    };
    const Edge edges[] = {{textKey("Top"), [](Edit& e) -> double& { return e.style.crop.t; }},
                          {textKey("Bottom"), [](Edit& e) -> double& { return e.style.crop.b; }},
                          {textKey("Left"), [](Edit& e) -> double& { return e.style.crop.l; }},
                          {textKey("Right"), [](Edit& e) -> double& { return e.style.crop.r; }}};
    std::vector<ValueSlider*> sliders;
    // Two sliders to a line: i / 2 is the row and i % 2 the column, so Top and Bottom (0, 1) share
    // the first row, Left and Right (2, 3) the second.
    for (std::size_t i = 0; i < std::size(edges); ++i) {
        // Opposite edges at their full 0.4 add up to 0.8, below 1, so the sliders alone can't crop
        // the whole picture away.
        auto* s = new ValueSlider(
            i18n(edges[i].label), c.bind.live<double>(edges[i].path), 0, 0.4,
            [&c] { c.bind.commit(); }, ValueSlider::percent, grid);
        g->addWidget(s, static_cast<int>(i / 2), static_cast<int>(i % 2));
        sliders.push_back(s);
    }
    // The sliders sit in a grid of their own instead of rows made by the column, so this callback
    // has to re-read them.
    column.add(grid, [sliders] {
        for (ValueSlider* s : sliders)
            s->refresh();
    });
}

} // namespace velmo::ui
