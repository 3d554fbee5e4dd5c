// The Motion tab: the editor of the selected speed change, freeze frame or zoom (or how to get a
// zoom), the automatic zooms, and how cuts are joined.

#include "model/time_map.h"
#include "model/timecode.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/item_editor.h"
#include "ui/inspector/sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <cmath>

namespace velmo::ui {

namespace {

// Zoom factors inside the strength slider's 1.1 to 4.5; the speed factors below likewise fit the
// speed slider's 0.25 to 8.
const std::vector<double> kStrengths = {1.5, 2, 2.5, 3};
const std::vector<double> kRates = {0.5, 1.5, 2, 4, 8};

std::vector<Zoom>& zoomsOf(Edit& e) {
    return e.zooms;
}
std::vector<Speed>& speedsOf(Edit& e) {
    return e.speeds;
}
std::vector<Freeze>& freezesOf(Edit& e) {
    return e.freezes;
}

// The zoom with this id now, or none.
const Zoom* zoomWith(const Edit& edit, const Uuid& id) {
    // The pointer leads into the edit's own list, so use it at once and look the zoom up again
    // after a change.
    for (const Zoom& z : edit.zooms)
        if (z.id == id) return &z;
    return nullptr;
}

// Changes the zoom with this id in one undo step; nothing when it is gone.
void changeZoom(EditorModel& model, const Uuid& id, const std::function<void(Zoom&)>& change) {
    // The search runs inside the commit, on the edit being changed, so a position remembered from
    // earlier plays no part. Returning from the loop stops at the first match.
    model.commit([&](Edit& e) {
        for (Zoom& z : e.zooms)
            if (z.id == id) return change(z);
    });
}

// An optional yes/no of the zoom as a switch: true is stored as true, false as absent.
Binding<bool> zoomFlag(EditorModel& model, const Zoom& built, std::optional<bool> Zoom::*flag) {
    // The binding outlives this call, so it captures the model pointer, the id and the starting
    // value by copy and does not keep `built`, which is a reference.
    EditorModel* m = &model;
    const Uuid id = built.id;
    const bool fallback = (built.*flag).value_or(false);
    return {[m, id, flag, fallback] {
                const Zoom* z = zoomWith(m->edit(), id);
                return z ? (z->*flag).value_or(false) : fallback;
            },
            [m, id, flag](const bool& on) {
                changeZoom(*m, id, [&](Zoom& z) {
                    if (on)
                        z.*flag = true;
                    else
                        (z.*flag).reset();
                });
            }};
}

// Needs a selected zoom, since the index is read from the optional without a test; a "zoom:" key
// is made only when there is one. The strength slider works by position in the list, the other
// controls find the zoom by id.
RowColumn* zoomEditor(InspectorContext& c, const Zoom& built) {
    EditorModel* model = &c.model();
    const Uuid id = built.id;
    const std::size_t index = *model->selectedZoomIndex();
    auto* column = new RowColumn(10);
    const auto commit = [&c] { c.bind.commit(); };
    // `built` is copied into the callback because the reference points into the edit's list. The
    // copy supplies the times if the zoom has been removed while this editor still exists.
    addItemHeader(*column, *model, [model, id, built] {
        const Zoom* z = zoomWith(model->edit(), id);
        return timeRange(z ? z->start : built.start, z ? z->end : built.end);
    });
    // With `false` here, the slider below gets its own commit callback. The mute binding of the
    // speed editor passes `true` and has none.
    auto scale = c.bind.element<Zoom, double>(
        &zoomsOf, index, [](Zoom& z) -> double& { return z.scale; }, false);
    column->slider(i18n("Strength"), scale, 1.1, 4.5, commit, formatted("%.1f×"));
    // A value within 0.05 counts as the preset, in step with the one decimal the slider shows:
    // 2.04 reads 2.0× and matches 2, while 2.06 reads 2.1× and does not.
    addPresets(
        *column, kStrengths, [scale](double v) { return std::abs(scale.get() - v) < 0.05; },
        [model, id](double v) { changeZoom(*model, id, [v](Zoom& z) { z.scale = v; }); },
        i18n("Strength presets"));

    column->add(new SectionLabel(i18n("Zoom pace")));
    column
        ->segmented<ZoomPace>({{ZoomPace::gentle, i18n("Gentle")},
                               {ZoomPace::balanced, i18n("Balanced")},
                               {ZoomPace::quick, i18n("Quick")}},
                              {[model, id] {
                                   // An absent pace reads as balanced. Picking a segment stores
                                   // the pace explicitly, balanced included, so unlike the
                                   // switches below this does not go back to absent.
                                   const Zoom* z = zoomWith(model->edit(), id);
                                   return z ? z->pace.value_or(ZoomPace::balanced)
                                            : ZoomPace::balanced;
                               },
                               [model, id](const ZoomPace& pace) {
                                   changeZoom(*model, id, [pace](Zoom& z) { z.pace = pace; });
                               }})
        ->setAccessibleName(i18n("Zoom pace"));
    column->toggle(i18n("Spotlight"), zoomFlag(*model, built, &Zoom::spotlight));
    column->note(i18n("Dims everything around the focus while this zoom is on."));
    column->toggle(i18n("3D tilt"), zoomFlag(*model, built, &Zoom::tilt));

    column->add(new SectionLabel(i18n("Focus")));
    // Kept as a plain bool for when the zoom can no longer be found. `pinned` serves both the
    // segments and the note under them, which shows only for a pinned focus.
    const bool builtPinned = built.pinned.has_value();
    const auto pinned = [model, id, builtPinned] {
        const Zoom* z = zoomWith(model->edit(), id);
        return z ? z->pinned.has_value() : builtPinned;
    };
    // Pinning starts where the automatic focus is at the zoom's middle.
    const double middle = (built.start + built.end) * 0.5;
    column
        ->segmented<bool>(
            {{false, i18n("Follow cursor")}, {true, i18n("Pinned")}},
            {pinned,
             [model, id, middle](const bool& pin) {
                 // Read from the track before the commit starts. The time was fixed when the
                 // editor was built: a zoom from 4 s to 10 s is sampled at 7 s. Following the
                 // cursor again discards the stored point.
                 const Point focus = model->track().at(middle);
                 changeZoom(*model, id, [&](Zoom& z) {
                     if (pin)
                         z.pinned = focus;
                     else
                         z.pinned.reset();
                 });
             }})
        ->setAccessibleName(i18n("Focus"));
    column->note(i18n("Click the preview to move the focus point."), pinned);
    return column;
}

RowColumn* speedEditor(InspectorContext& c, const Speed& built) {
    EditorModel* model = &c.model();
    const std::size_t index = *model->selectedSpeedIndex();
    auto* column = new RowColumn(10);
    const auto commit = [&c] { c.bind.commit(); };
    addDeleteHeader(
        *column, *model, [] { return i18n("Speed"); }, symbolIcon(Symbol::faster, 14, Theme::text));
    auto rate = c.bind.element<Speed, double>(
        &speedsOf, index, [](Speed& s) -> double& { return s.rate; }, false);
    auto mute = c.bind.element<Speed, bool>(
        &speedsOf, index, [](Speed& s) -> bool& { return s.mute; }, true);
    // Reads the selected item afresh on each call, so the text follows the sliders; without a
    // selection it falls back to the copy taken when the editor was built.
    const auto range = [model, built] {
        Speed s = built;
        if (auto i = model->selectedSpeedIndex()) s = model->edit().speeds[*i];
        // The time map's own rate: never zero, so the length is always a number.
        const double plays = (s.end - s.start) / TimeMap::rate(s);
        return i18n("%1 plays in %2").arg(timeRange(s.start, s.end), qt(timecode(plays, true)));
    };
    addText(*column, range, 12, false)->setAccessibleName(i18n("Speed range"));
    column->slider(i18n("Speed"), rate, 0.25, 8, commit, formatted("%.2g×"));
    const Uuid id = built.id;
    // The match is tighter than for zooms: 1.995 counts as 2 but 1.98 does not, though two
    // significant digits print both as 2×.
    addPresets(
        *column, kRates, [rate](double v) { return std::abs(rate.get() - v) < 0.01; },
        [model, id](double v) {
            model->commit([&](Edit& e) {
                for (Speed& s : e.speeds)
                    if (s.id == id) s.rate = v;
            });
        },
        i18n("Speed presets"));
    column->add(new SectionLabel(i18n("Audio")));
    column->segmented<bool>({{false, i18n("Keep, natural pitch")}, {true, i18n("Mute")}}, mute)
        ->setAccessibleName(i18n("Audio"));
    addText(*column, [mute] {
        return mute.get() ? i18n("Silent while sped up, then the audio continues.")
                          : i18n("Speech stays at its normal pitch; above about 2× it "
                                 "gets hard to follow.");
    });
    return column;
}

// Works like the speed editor: it needs a selected freeze, uses its position for the slider
// binding and copies `built` as the fallback for the text.
RowColumn* freezeEditor(InspectorContext& c, const Freeze& built) {
    EditorModel* model = &c.model();
    const std::size_t index = *model->selectedFreezeIndex();
    auto* column = new RowColumn(10);
    const auto commit = [&c] { c.bind.commit(); };
    addDeleteHeader(
        *column, *model, [] { return i18n("Freeze frame"); },
        symbolIcon(Symbol::snowflake, 14, Theme::text));
    addText(*column, [model, built] {
        double at = built.at;
        if (auto i = model->selectedFreezeIndex()) at = model->edit().freezes[*i].at;
        return i18n("Holds the picture at %1. Audio pauses during the hold, then picks up where "
                    "it left off.")
            .arg(qt(timecode(at, true)));
    });
    column->slider(i18n("Hold for"),
                   c.bind.element<Freeze, double>(
                       &freezesOf, index, [](Freeze& f) -> double& { return f.duration; }, false),
                   0.5, 10, commit, formatted("%.1f s"));
    return column;
}

RowColumn* emptyState() {
    auto* column = new RowColumn(6);
    column->setContentsMargins(0, 8, 0, 0);
    addText(
        *column, [] { return i18n("Select a zoom on the timeline to adjust it."); }, 13, false);
    addText(
        *column,
        [] { return i18n("Press Z to add one at the playhead, or double-click the Zoom lane."); },
        12);
    return column;
}

// Which item the tab edits: speed change, then freeze, then zoom.
std::string motionKey(const EditorModel& model) {
    // The order of these tests decides which editor wins if more than one kind is selected. Using
    // the id keeps the key the same while an item's values change; an empty key means nothing is
    // selected.
    const Edit& e = model.edit();
    if (auto i = model.selectedSpeedIndex()) return "speed:" + e.speeds[*i].id.string();
    if (auto i = model.selectedFreezeIndex()) return "freeze:" + e.freezes[*i].id.string();
    if (auto i = model.selectedZoomIndex()) return "zoom:" + e.zooms[*i].id.string();
    return {};
}

// These settings live in the style, not in a single cut, so they hold for the whole edit. `smooth`
// hides the transition and length rows while the switch is off.
void buildCuts(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    const auto smooth = [model] { return model->edit().style.smoothCuts; };
    column.add(new SectionLabel(i18n("Cuts")));
    column.toggle(i18n("Smooth cuts"),
                  c.bind.discrete<bool>([](Edit& e) -> bool& { return e.style.smoothCuts; }));
    column.popup<CutStyle>(
        i18n("Transition"),
        {{CutStyle::dip, i18n("Background")},
         {CutStyle::black, i18n("Black")},
         {CutStyle::white, i18n("White")},
         {CutStyle::crossfade, i18n("Crossfade")},
         {CutStyle::push, i18n("Push")},
         {CutStyle::wipe, i18n("Wipe")},
         {CutStyle::zoom, i18n("Zoom")}},
        c.bind.discrete<CutStyle>([](Edit& e) -> CutStyle& { return e.style.cutStyle; }), smooth);
    column.slider(
        i18n("Length"), c.bind.live<double>([](Edit& e) -> double& { return e.style.cutLength; }),
        0.1, 0.75, [&c] { c.bind.commit(); }, formatted("%.2f s"), smooth);
    column.note(i18n("Each cut transitions instead of jumping. Saved with your look."));
}

} // namespace

// Callbacks hold `c` by reference and the model by pointer, so both must outlive the column. The
// host gets two functions: one names the selected item, the other builds the editor for that name.
void buildMotionTab(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    auto* host =
        new ItemHost([model] { return motionKey(*model); },
                     [&c, model](const std::string& key) -> RowColumn* {
                         const Edit& e = model->edit();
                         // The prefixes must match those motionKey writes. The index is looked up
                         // again here and taken to exist, because the key came from the same
                         // selection.
                         if (key.starts_with("speed:"))
                             return speedEditor(c, e.speeds[*model->selectedSpeedIndex()]);
                         if (key.starts_with("freeze:"))
                             return freezeEditor(c, e.freezes[*model->selectedFreezeIndex()]);
                         if (key.starts_with("zoom:"))
                             return zoomEditor(c, e.zooms[*model->selectedZoomIndex()]);
                         return emptyState();
                     });
    column.add(host, [host] { host->refresh(); });

    column.add(new SectionLabel(i18n("Automatic")));
    column.button(i18n("Re-run auto zoom"), [model] {
        // Cleared first because the zooms are about to be replaced, and the selection could
        // otherwise name one that is gone.
        model->setSelection(std::nullopt);
        model->rerunAutoZoom();
    });
    column.note(i18n("Replaces all zooms with fresh ones from your clicks and typing."));
    buildCuts(c, column);
}

} // namespace velmo::ui
