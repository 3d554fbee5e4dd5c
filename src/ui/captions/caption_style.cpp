/*
 * Builds the column of controls for the caption style. CAPTION_FIELD gives a path from an edit to
 * one style field, and EditBindings turns such paths into the bindings behind the switches,
 * pickers, sliders and colours. Presets bypass the bindings and change the style through the
 * model's commit. The last row leaves the style alone: it saves subtitles or calls back to
 * transcribe again.
 */
#include "ui/captions/caption_style.h"

#include "model/caption_presets.h"
#include "ui/inspector/edit_bindings.h"
#include "ui/inspector/flow_layout.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace velmo::ui {

namespace {

// Returns a reference into `e`, so writes through it change that edit, and it is valid no longer
// than the edit is.
CaptionStyle& look(Edit& e) {
    return e.style.captions;
}

// A path from the edit to one field of its caption style.
#define CAPTION_FIELD(field) [](Edit& e) -> decltype(look(e).field)& { return look(e).field; }

} // namespace

// The column is created without a parent, so the caller has to give it an owner. Callbacks here
// capture the model as a plain pointer, so it must outlive the controls.
RowColumn* makeCaptionStyle(std::shared_ptr<EditorModel> model,
                            std::function<void()> transcribeAgain) {
    const EditBindings bind(model);
    EditorModel* m = model.get();
    // This and `boxed` are functions rather than values, so each call reads the edit as it is
    // then, not as it was when the column was built.
    const auto highlighted = [m] { return m->edit().style.captions.highlight; };
    const auto boxed = [m] { return m->edit().style.captions.boxed; };
    const auto commit = [m] { m->commit(); };

    auto* column = new RowColumn(8);
    column->add(new SectionLabel(i18n("Captions")));
    column->toggle(i18n("Show captions"), bind.discrete<bool>(CAPTION_FIELD(show)));
    column
        ->segmented<bool>({{true, i18n("Boxed")}, {false, i18n("Plain")}},
                          bind.discrete<bool>(CAPTION_FIELD(boxed)))
        ->setAccessibleName(i18n("Box"));
    // Option values go into the field as they are: Bottom stores false in `top`. False comes first
    // here, unlike in the boxed pair above, because the order listed is the order of the choices.
    column
        ->segmented<bool>({{false, i18n("Bottom")}, {true, i18n("Top")}},
                          bind.discrete<bool>(CAPTION_FIELD(top)))
        ->setAccessibleName(i18n("Place"));

    // The presets wrap onto a second line in a narrow column rather than widen it.
    auto* presets = new QWidget;
    auto* row = new FlowLayout(6, 6, presets);
    for (const CaptionPreset& preset : CaptionPreset::all()) {
        auto* b = new QPushButton(i18n(preset.name), presets);
        b->setAccessibleName(b->text());
        styleButton(b, ButtonLook::bordered);
        // Copies the preset's function into the connection, so the button doesn't depend on the
        // list from all() once the loop is over.
        QObject::connect(b, &QPushButton::clicked, b, [m, apply = preset.apply] {
            // The preset's changes to the style, however many fields they touch, go through a
            // single commit. The inner function carries its own copy of `apply`, so it doesn't
            // refer back to the button's closure.
            m->commit([apply](Edit& e) { apply(look(e)); });
        });
        row->addWidget(b);
    }
    column->add(presets);

    column->toggle(i18n("Light up the spoken word"), bind.discrete<bool>(CAPTION_FIELD(highlight)));
    column
        ->segmented<CaptionMark>({{CaptionMark::colour, i18n("Colour")},
                                  {CaptionMark::block, i18n("Block")},
                                  {CaptionMark::reveal, i18n("Reveal")}},
                                 bind.discrete<CaptionMark>(CAPTION_FIELD(mark)), highlighted)
        ->setAccessibleName(i18n("Spoken word mark"));
    column
        ->segmented<CaptionMotion>({{CaptionMotion::none, i18n("None")},
                                    {CaptionMotion::fade, i18n("Fade")},
                                    {CaptionMotion::rise, i18n("Rise")},
                                    {CaptionMotion::pop, i18n("Pop")}},
                                   bind.discrete<CaptionMotion>(CAPTION_FIELD(motion)))
        ->setAccessibleName(i18n("Motion"));
    column
        ->segmented<CaptionFace>({{CaptionFace::system, i18n("System")},
                                  {CaptionFace::rounded, i18n("Rounded")},
                                  {CaptionFace::serif, i18n("Serif")},
                                  {CaptionFace::mono, i18n("Mono")}},
                                 bind.discrete<CaptionFace>(CAPTION_FIELD(font)))
        ->setAccessibleName(i18n("Font"));
    column
        ->segmented<CaptionAlign>({{CaptionAlign::left, i18n("Left")},
                                   {CaptionAlign::center, i18n("Centre")},
                                   {CaptionAlign::right, i18n("Right")}},
                                  bind.discrete<CaptionAlign>(CAPTION_FIELD(align)))
        ->setAccessibleName(i18n("Alignment"));
    column->toggle(i18n("Bold"), bind.discrete<bool>(CAPTION_FIELD(bold)));
    column->toggle(i18n("Outline"), bind.discrete<bool>(CAPTION_FIELD(outline)));
    column->toggle(i18n("All capitals"), bind.discrete<bool>(CAPTION_FIELD(upper)));
    // Sliders pair a live binding with the `commit` callback, whereas the discrete bindings above
    // are given none. The range starts at 0.2, so this control alone can't fade the box out
    // completely; the Plain choice is there for that.
    column->slider(i18n("Box opacity"), bind.live<double>(CAPTION_FIELD(boxOpacity)), 0.2, 1.0,
                   commit, ValueSlider::percent, boxed);
    column->colour(i18n("Text colour"), colourBinding(bind, CAPTION_FIELD(ink)), false);
    column->colour(i18n("Spoken word colour"), colourBinding(bind, CAPTION_FIELD(accent)), false,
                   highlighted);
    // The label has one decimal, so a size of 1.04 reads 1.0× although the field may hold the
    // finer value.
    column->slider(i18n("Size"), bind.live<double>(CAPTION_FIELD(size)), 0.6, 1.6, commit,
                   formatted("%.1f×"));

    auto* bottom = new QWidget;
    auto* b = new QHBoxLayout(bottom);
    b->setContentsMargins(0, 0, 0, 0);
    auto* save = new QToolButton(bottom);
    save->setText(i18n("Save Subtitles"));
    save->setAccessibleName(i18n("Save Subtitles"));
    // A press opens the menu at once; the button has no action of its own.
    save->setPopupMode(QToolButton::InstantPopup);
    // Clicking the button leaves the keyboard focus where it was, for instance in a text field.
    save->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(save);
    // The flag selects the format: false for SubRip, true for WebVTT. With `save` as the context
    // object, the connection ends when the button is destroyed.
    QObject::connect(menu->addAction(i18n("SubRip (.srt)…")), &QAction::triggered, save,
                     [m] { m->saveSubtitles(false); });
    QObject::connect(menu->addAction(i18n("WebVTT (.vtt)…")), &QAction::triggered, save,
                     [m] { m->saveSubtitles(true); });
    save->setMenu(menu);
    b->addWidget(save);
    b->addStretch(1);
    auto* again = new QPushButton(i18n("Transcribe Again"), bottom);
    again->setAccessibleName(again->text());
    styleButton(again, ButtonLook::link);
    // The function moves into the connection and lives as long as it does, so the parameter can't
    // be used after this. It must hold a target, because calling an empty std::function throws.
    QObject::connect(again, &QPushButton::clicked, again,
                     [transcribeAgain = std::move(transcribeAgain)] { transcribeAgain(); });
    b->addWidget(again);
    column->add(bottom);
    return column;
}

#undef CAPTION_FIELD

} // namespace velmo::ui
