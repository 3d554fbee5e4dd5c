// The editor of a selected style section: its own background, frame, padding, corners, shadow
// and colour grade over a stretch of the video.

#include "model/look_fields.h"
#include "model/looks.h"
#include "render/scene/backgrounds.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/item_header.h"
#include "ui/inspector/looks_menu.h"
#include "ui/inspector/row_column.h"
#include "ui/inspector/sections.h"
#include "ui/inspector/swatch.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace velmo::ui {

namespace {

using Sections = std::vector<StyleSection>;
Sections& sectionsOf(Edit& e) {
    return e.sections;
}

} // namespace

// Call only while a section is selected, since the index is dereferenced at once. The bindings
// made below take that index, while the header, the swatches and the starters find the section by
// its id each time they run. The context and its model must outlive the column, because the
// callbacks keep pointers and references to them.
QWidget* makeSectionEditor(InspectorContext& c, QWidget* parent) {
    EditorModel* model = &c.model();
    const std::size_t index = *model->selectedSectionIndex();
    const Uuid id = model->edit().sections[index].id;
    auto* column = new RowColumn(10, parent);
    // Passed to the sliders to run when a change is finished. Their bindings end in false, while
    // the frame and tone bindings, whose controls take no such callback, end in true.
    const auto commit = [&c] { c.bind.commit(); };
    // The section's look as it is now, wherever the list has moved it.
    const auto look = [model, id]() -> SectionLook {
        for (const StyleSection& s : model->edit().sections)
            if (s.id == id) return s.look;
        // A section that is gone gives a default look, so a swatch that repaints late still has a
        // background to compare.
        return {};
    };
    // Searches the edit being committed, not the model's current one, and stops at the first
    // match. If the id is no longer there, the edit is left as it was.
    const auto changeLook = [&c, id](const std::function<void(SectionLook&)>& change) {
        c.bind.commit([&](Edit& e) {
            for (StyleSection& s : e.sections)
                if (s.id == id) return change(s.look);
        });
    };

    // Looks the section up at each call, so the title follows changed start and end times; it is
    // empty once the section is gone.
    addItemHeader(*column, *model, [model, id] {
        for (const StyleSection& s : model->edit().sections)
            if (s.id == id) return i18n("Section %1").arg(timeRange(s.start, s.end));
        return QString();
    });

    // Looks: the starters, put on the section's own look.
    {
        QToolButton* looks = looksButton(nullptr);
        QMenu* menu = looks->menu();
        for (const Looks::Starter& starter : Looks::starters()) {
            // A copy for the action to keep, as the action runs long after this loop has ended.
            auto change = starter.change;
            menu->addAction(i18n(starter.name), [&c, id, change] {
                c.bind.commit([&](Edit& e) {
                    for (StyleSection& s : e.sections) {
                        if (s.id != id) continue;
                        // A starter changes a whole Style, but a section holds only a SectionLook.
                        // So a scratch copy of the main style takes on the section's look, the
                        // starter changes it, and the look fields are copied back. Whatever else
                        // the starter sets is dropped with the copy, and the main style stays as
                        // it was.
                        Style style = e.style;
                        copyLookFields(s.look, style);
                        change(style);
                        copyLookFields(style, s.look);
                        return;
                    }
                });
            });
        }
        column->add(looks);
    }

    column->add(new SectionLabel(i18n("Background")));
    auto* grid = new SwatchGrid;
    for (const Backgrounds::Preset& preset : Backgrounds::presets()) {
        const std::string pid(preset.id);
        // The painting function keeps a reference to the preset, so the list behind
        // Backgrounds::presets() must outlive the swatches. The id is captured as a string of its
        // own.
        auto* s = new Swatch(
            i18n(preset.name),
            [&preset](QPainter& p, const QRectF& r) { paintPreset(p, r, preset); },
            [look, pid] { return look().background == pid; });
        // The swatch is also the context object, so the connection ends when it is destroyed.
        QObject::connect(s, &Swatch::clicked, s, [changeLook, pid] {
            changeLook([&](SectionLook& l) { l.background = pid; });
        });
        grid->add(s);
    }
    // Passing the grid's refresh lets the column repaint the tiles, which moves the ring when the
    // background changes by another route, such as a starter.
    column->add(grid, [grid] { grid->refresh(); });

    column->add(new SectionLabel(i18n("Frame")));
    column->segmented(frameChoices(),
                      c.bind.element<StyleSection, ScreenFrame>(
                          &sectionsOf, index,
                          [](StyleSection& s) -> ScreenFrame& { return s.look.frame; }, true));
    column->slider(
        i18n("Padding"),
        c.bind.element<StyleSection, double>(
            &sectionsOf, index, [](StyleSection& s) -> double& { return s.look.padding; }, false),
        0, 0.2, commit);
    // The radius is shown as a whole number instead of the default percentage: 12.4 reads as 12.
    column->slider(
        i18n("Corners"),
        c.bind.element<StyleSection, double>(
            &sectionsOf, index, [](StyleSection& s) -> double& { return s.look.radius; }, false),
        0, 40, commit, formatted("%.0f"));
    column->slider(
        i18n("Shadow"),
        c.bind.element<StyleSection, double>(
            &sectionsOf, index, [](StyleSection& s) -> double& { return s.look.shadow; }, false),
        0, 1, commit);

    column->add(new SectionLabel(i18n("Colour")));
    std::vector<std::pair<int, QString>> grades;
    for (std::size_t i = 0; i < Tone::looks().size(); ++i)
        grades.emplace_back(static_cast<int>(i), i18n(Tone::looks()[i].name));
    Binding<Tone> tone = c.bind.element<StyleSection, Tone>(
        &sectionsOf, index, [](StyleSection& s) -> Tone& { return s.look.tone; }, true);
    // The menu's values are positions in Tone::looks(). Reading finds the position whose tone
    // equals the section's, and choosing copies the tone at that position: the third entry has
    // value 2 and sets looks()[2].tone.
    auto* picker = column->popup<int>(
        i18n("Colour"), grades,
        {[tone] {
             const Tone now = tone.get();
             for (std::size_t i = 0; i < Tone::looks().size(); ++i)
                 if (Tone::looks()[i].tone == now) return static_cast<int>(i);
             // A tone equal to none of the looks gives -1, which is not among the menu's values
             // either, so nothing is chosen.
             return -1;
         },
         [tone](const int& i) { tone.set(Tone::looks().at(static_cast<std::size_t>(i)).tone); }});
    // The picker's own label is hidden: the heading above names it.
    if (auto* label = picker->parentWidget()->findChild<QLabel*>()) label->hide();

    auto* note =
        column->note(i18n("Crossfades in and out. The rest of the video keeps the main look."));
    note->setFont(pixelFont(note->font(), 11));
    return column;
}

} // namespace velmo::ui
