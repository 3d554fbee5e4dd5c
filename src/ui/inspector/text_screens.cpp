// The Text tab's text screens: adding one at the playhead and editing the selected one.

#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/item_editor.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

namespace velmo::ui {

namespace {

std::vector<TextScreen>& screensOf(Edit& e) {
    return e.screens;
}

// Shown while no text screen is selected. The button reads the playhead when it is pressed, not
// when the panel is built.
RowColumn* addScreenPanel(EditorModel& model) {
    EditorModel* m = &model;
    auto* column = new RowColumn(10);
    column->button(i18n("Add Text Screen"), [m] { m->add(TimelineLane::screen, m->time()); })
        ->setIcon(symbolIcon(Symbol::alignCenter, 14, Theme::text));
    column->note(i18n(
        "A full-frame headline for part of the video. Select one on the Text lane to edit it."));
    return column;
}

// Needs a selected screen, and `built` has to be that one: the index for the bindings comes from
// the selection, the id for the header from `built`.
RowColumn* screenEditor(InspectorContext& c, const TextScreen& built) {
    EditorModel* model = &c.model();
    const std::size_t index = *model->selectedScreenIndex();
    const Uuid id = built.id;
    auto* column = new RowColumn(10);
    const auto commit = [&c] { c.bind.commit(); };
    // The header's function holds its own copy of the screen, since a reference into the list
    // could dangle once the list changes. It shows the current times while the id is found, and
    // the times from when the editor was built after that.
    addItemHeader(*column, *model, [model, id, built] {
        for (const TextScreen& s : model->edit().screens)
            if (s.id == id) return timeRange(s.start, s.end);
        return timeRange(built.start, built.end);
    });
    // Both text bindings end in false and leave the commit to the box's onReturn; the layout
    // control below has no such callback and its binding ends in true.
    column->textBox(
        i18n("Headline"),
        c.bind.element<TextScreen, std::string>(
            &screensOf, index, [](TextScreen& s) -> std::string& { return s.title; }, false),
        commit);
    column->textBox(
        i18n("Subtitle"),
        c.bind.element<TextScreen, std::string>(
            &screensOf, index, [](TextScreen& s) -> std::string& { return s.subtitle; }, false),
        commit);
    // The control has no label beside it, so the accessible name is what tells a screen reader
    // that these options are the layout.
    column
        ->segmented<TextScreenLayout>(
            {{TextScreenLayout::center, i18n("Centred")},
             {TextScreenLayout::left, i18n("Left")},
             {TextScreenLayout::quote, i18n("Quote")}},
            c.bind.element<TextScreen, TextScreenLayout>(
                &screensOf, index, [](TextScreen& s) -> TextScreenLayout& { return s.layout; },
                true))
        ->setAccessibleName(i18n("Layout"));
    column->note(
        i18n("Your recording and its sound carry on underneath, so you can talk over it."));
    return column;
}

} // namespace

void buildTextScreens(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    column.add(new SectionLabel(i18n("Text screen")));
    auto* host = new ItemHost(
        [model] {
            // The key is the selected screen's id, or empty when none is selected. An index could
            // come to mean another screen when the list changes; an id stays with its screen.
            auto i = model->selectedScreenIndex();
            return i ? model->edit().screens[*i].id.string() : std::string();
        },
        [&c, model](const std::string& key) -> RowColumn* {
            // An empty key leads to the panel for adding a screen. Any other key came from a
            // selected screen, and the next line relies on that selection still being there when
            // it reads the index again.
            if (key.empty()) return addScreenPanel(*model);
            return screenEditor(c, model->edit().screens[*model->selectedScreenIndex()]);
        });
    // Passing the host's refresh makes it part of the column's own, so a change of selection is
    // noticed when the panel refreshes.
    column.add(host, [host] { host->refresh(); });
}

} // namespace velmo::ui
