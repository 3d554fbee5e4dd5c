#include "ui/captions/caption_style.h"

#include "model/caption_presets.h"
#include "ui/inspector/edit_bindings.h"
#include "ui/inspector/flow_layout.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/kit/controls.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

namespace velmo::ui {

namespace {

CaptionStyle& look(Edit& e) {
    return e.style.captions;
}

// A path from the edit to one field of its caption style.
#define CAPTION_FIELD(field) [](Edit& e) -> decltype(look(e).field)& { return look(e).field; }

} // namespace

RowColumn* makeCaptionStyle(std::shared_ptr<EditorModel> model,
                            std::function<void()> transcribeAgain) {
    const EditBindings bind(model);
    EditorModel* m = model.get();
    const auto highlighted = [m] { return m->edit().style.captions.highlight; };
    const auto boxed = [m] { return m->edit().style.captions.boxed; };
    const auto commit = [m] { m->commit(); };

    auto* column = new RowColumn(8);
    column->add(new SectionLabel(QStringLiteral("Captions")));
    column->toggle(QStringLiteral("Show captions"), bind.discrete<bool>(CAPTION_FIELD(show)));
    column
        ->segmented<bool>({{true, QStringLiteral("Boxed")}, {false, QStringLiteral("Plain")}},
                          bind.discrete<bool>(CAPTION_FIELD(boxed)))
        ->setAccessibleName(QStringLiteral("Box"));
    column
        ->segmented<bool>({{false, QStringLiteral("Bottom")}, {true, QStringLiteral("Top")}},
                          bind.discrete<bool>(CAPTION_FIELD(top)))
        ->setAccessibleName(QStringLiteral("Place"));

    // The presets wrap onto a second line in a narrow column rather than widen it.
    auto* presets = new QWidget;
    auto* row = new FlowLayout(6, 6, presets);
    for (const CaptionPreset& preset : CaptionPreset::all()) {
        auto* b = new QPushButton(QString::fromUtf8(preset.name), presets);
        b->setAccessibleName(b->text());
        styleButton(b, ButtonLook::bordered);
        QObject::connect(b, &QPushButton::clicked, b, [m, apply = preset.apply] {
            m->commit([apply](Edit& e) { apply(look(e)); });
        });
        row->addWidget(b);
    }
    column->add(presets);

    column->toggle(QStringLiteral("Light up the spoken word"),
                   bind.discrete<bool>(CAPTION_FIELD(highlight)));
    column
        ->segmented<CaptionMark>({{CaptionMark::colour, QStringLiteral("Colour")},
                                  {CaptionMark::block, QStringLiteral("Block")},
                                  {CaptionMark::reveal, QStringLiteral("Reveal")}},
                                 bind.discrete<CaptionMark>(CAPTION_FIELD(mark)), highlighted)
        ->setAccessibleName(QStringLiteral("Spoken word mark"));
    column
        ->segmented<CaptionMotion>({{CaptionMotion::none, QStringLiteral("None")},
                                    {CaptionMotion::fade, QStringLiteral("Fade")},
                                    {CaptionMotion::rise, QStringLiteral("Rise")},
                                    {CaptionMotion::pop, QStringLiteral("Pop")}},
                                   bind.discrete<CaptionMotion>(CAPTION_FIELD(motion)))
        ->setAccessibleName(QStringLiteral("Motion"));
    column
        ->segmented<CaptionFace>({{CaptionFace::system, QStringLiteral("System")},
                                  {CaptionFace::rounded, QStringLiteral("Rounded")},
                                  {CaptionFace::serif, QStringLiteral("Serif")},
                                  {CaptionFace::mono, QStringLiteral("Mono")}},
                                 bind.discrete<CaptionFace>(CAPTION_FIELD(font)))
        ->setAccessibleName(QStringLiteral("Font"));
    column
        ->segmented<CaptionAlign>({{CaptionAlign::left, QStringLiteral("Left")},
                                   {CaptionAlign::center, QStringLiteral("Centre")},
                                   {CaptionAlign::right, QStringLiteral("Right")}},
                                  bind.discrete<CaptionAlign>(CAPTION_FIELD(align)))
        ->setAccessibleName(QStringLiteral("Alignment"));
    column->toggle(QStringLiteral("Bold"), bind.discrete<bool>(CAPTION_FIELD(bold)));
    column->toggle(QStringLiteral("Outline"), bind.discrete<bool>(CAPTION_FIELD(outline)));
    column->toggle(QStringLiteral("All capitals"), bind.discrete<bool>(CAPTION_FIELD(upper)));
    column->slider(QStringLiteral("Box opacity"), bind.live<double>(CAPTION_FIELD(boxOpacity)), 0.2,
                   1.0, commit, ValueSlider::percent, boxed);
    column->colour(QStringLiteral("Text colour"), colourBinding(bind, CAPTION_FIELD(ink)), false);
    column->colour(QStringLiteral("Spoken word colour"), colourBinding(bind, CAPTION_FIELD(accent)),
                   false, highlighted);
    column->slider(QStringLiteral("Size"), bind.live<double>(CAPTION_FIELD(size)), 0.6, 1.6, commit,
                   formatted("%.1f×"));

    auto* bottom = new QWidget;
    auto* b = new QHBoxLayout(bottom);
    b->setContentsMargins(0, 0, 0, 0);
    auto* save = new QToolButton(bottom);
    save->setText(QStringLiteral("Save Subtitles"));
    save->setAccessibleName(QStringLiteral("Save Subtitles"));
    save->setPopupMode(QToolButton::InstantPopup);
    save->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(save);
    QObject::connect(menu->addAction(QStringLiteral("SubRip (.srt)…")), &QAction::triggered, save,
                     [m] { m->saveSubtitles(false); });
    QObject::connect(menu->addAction(QStringLiteral("WebVTT (.vtt)…")), &QAction::triggered, save,
                     [m] { m->saveSubtitles(true); });
    save->setMenu(menu);
    b->addWidget(save);
    b->addStretch(1);
    auto* again = new QPushButton(QStringLiteral("Transcribe Again"), bottom);
    again->setAccessibleName(again->text());
    styleButton(again, ButtonLook::link);
    QObject::connect(again, &QPushButton::clicked, again,
                     [transcribeAgain = std::move(transcribeAgain)] { transcribeAgain(); });
    b->addWidget(again);
    column->add(bottom);
    return column;
}

#undef CAPTION_FIELD

} // namespace velmo::ui
