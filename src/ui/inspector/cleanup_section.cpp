// The voice cleanup: start it, follow and cancel it, then switch the cleaned voice on and off and
// set how much of it plays.

#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/item_editor.h"
#include "ui/inspector/media_sections.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QProgressBar>
#include <algorithm>

namespace velmo::ui {

namespace {

// A cleaned voice exists when the model lists a "voice-clean" track among its audio kinds.
bool cleaned(const EditorModel& model) {
    auto kinds = model.audioKinds();
    return std::find(kinds.begin(), kinds.end(), "voice-clean") != kinds.end();
}

} // namespace

void buildVoiceCleanup(InspectorContext& c, RowColumn& column) {
    EditorModel* model = &c.model();
    // The value in cleaning() marks a run in progress. running, idle and done exclude one another
    // and cover every case; running wins, so processing a cleaned take again hides the switch and
    // the amount until the run ends.
    const auto running = [model] { return model->cleaning().has_value(); };
    const auto idle = [model, running] { return !running() && !cleaned(*model); };
    const auto done = [model, running] { return !running() && cleaned(*model); };

    column.add(new SectionLabel(i18n("Voice cleanup")));

    auto* progress = new QProgressBar;
    progress->setAccessibleName(i18n("Voice cleanup progress"));
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    QPalette p = progress->palette();
    p.setColor(QPalette::Highlight, Theme::accent());
    progress->setPalette(p);
    column.add(
        progress,
        [progress, model] {
            // The bar counts in thousandths, so a progress of 0.25 becomes 250. A missing value
            // reads as 0, and one outside 0 to 1 is clamped.
            progress->setValue(
                static_cast<int>(std::clamp(model->cleaning().value_or(0), 0.0, 1.0) * 1000));
        },
        running);
    column.button(
        i18n("Cancel"), [model] { model->cancelCleanup(); }, ButtonLook::bordered, running);

    column.note(i18n("Removes background noise and evens out your speaking volume, on "
                     "this computer. Your original audio is kept, so you can compare "
                     "or switch back anytime."),
                idle);
    column
        .button(
            i18n("Clean Up Voice"), [model] { model->cleanVoice(); }, ButtonLook::bordered, idle)
        ->setIcon(symbolIcon(Symbol::waveformSearch, 14, Theme::text));

    column
        .toggle(i18n("Clean voice"),
                c.bind.discrete<bool>([](Edit& e) -> bool& { return e.voice.on; }), done)
        ->setToolTip(i18n("Switch off to hear the original"));
    // The amount also needs the cleaned voice to be switched on, so going back to the original
    // hides it.
    column.slider(
        i18n("Amount"), c.bind.live<double>([](Edit& e) -> double& { return e.voice.amount; }), 0,
        1, [&c] { c.bind.commit(); }, ValueSlider::percent,
        [model, done] { return done() && model->edit().voice.on; });
    column.note(i18n("Play and switch Clean voice on and off to compare. Your original "
                     "audio is kept."),
                done);
    // Makes the same call as Clean Up Voice, whose button is hidden once a cleaned voice exists.
    column.button(
        i18n("Process Again"), [model] { model->cleanVoice(); }, ButtonLook::link, done);

    // The last run's result, red when it failed.
    auto* note = addText(
        column, [model] { return qt(model->cleanupNote().value_or(std::string())); }, 11, true,
        [model] { return model->cleanupNote().has_value(); });
    note->setAccessibleName(i18n("Voice cleanup note"));
    // An empty row that exists for its refresh callback: addText() is given functions for the text
    // and the visibility but none for the colour, so the palette is set here.
    column.add(new QWidget, [note, model] {
        QPalette np = note->palette();
        np.setColor(QPalette::WindowText,
                    model->cleanupFailed() ? QColor(220, 53, 69) : Theme::muted());
        note->setPalette(np);
    });
}

} // namespace velmo::ui
