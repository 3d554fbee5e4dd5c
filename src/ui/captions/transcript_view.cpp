/*
 * Connects the word chips and the Cut and Restore buttons to the editor model. Model changes and
 * clock ticks flow down into the chips as words, cut flags and the spoken word; taps and button
 * clicks flow back as a picked run, a seek or an edit. The picked run is held here and mirrored in
 * the chips, while the cut flags are read back from the chips, so those must be set before
 * anything that depends on them.
 */
#include "ui/captions/transcript_view.h"

#include "ui/captions/panel_widgets.h"
#include "ui/captions/word_chips.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo::ui {

TranscriptView::TranscriptView(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* layout = panelColumn(this);
    layout->addWidget(new SectionLabel(i18n("Transcript"), this));
    layout->addWidget(
        panelText(i18n("Select words to remove them from the video. Restore brings them back."), 11,
                  Theme::muted, this));

    auto* selection = new QWidget(this);
    auto* row = new QHBoxLayout(selection);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Created under this widget; adding it to the row's layout moves it under the selection
    // widget, as happens to both buttons.
    count_ = panelText({}, 11, Theme::muted, this);
    count_->setWordWrap(false);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    cut_ = borderedButton(i18n("Cut"), this);
    QPalette red = cut_->palette();
    red.setColor(QPalette::ButtonText, QColor(220, 53, 69));
    cut_->setPalette(red);
    QObject::connect(cut_, &QPushButton::clicked, this, [this] { cutPicked(); });
    row->addWidget(cut_, 0, Qt::AlignVCenter);
    restore_ = borderedButton(i18n("Restore"), this);
    QObject::connect(restore_, &QPushButton::clicked, this, [this] { restorePicked(); });
    row->addWidget(restore_, 0, Qt::AlignVCenter);
    // The row keeps its height whether or not the buttons show, so the chips never jump.
    selection->setMinimumHeight(cut_->sizeHint().height());
    layout->addWidget(selection);

    chips_ = new WordChips(this);
    chips_->onTap([this](std::size_t index, bool shift) { tap(index, shift); });
    layout->addWidget(chips_);

    // The callbacks use the chips, label and buttons, so all of these must exist before
    // subscribing. The closing wordsChanged() loads what the model already holds.
    modelSubscription_ = model_->observe([this](EditorModel::Field f) { changed(f); });
    clockSubscription_ = model_->clock().observe([this](double) { followPlayhead(); });
    wordsChanged();
}

TranscriptView::~TranscriptView() = default;

void TranscriptView::changed(EditorModel::Field field) {
    if (field == EditorModel::Field::words)
        wordsChanged();
    else if (field == EditorModel::Field::edit)
        cutsChanged();
}

void TranscriptView::wordsChanged() {
    // A run picked in the old words may point past the new ones, or at other words.
    picked_.reset();
    // Also drops the chips' own pick, so both copies of the picked run end up empty.
    chips_->setWords(model_->words());
    cutsChanged();
    showSelection();
}

// The flags go in first: followPlayhead() and showSelection() both read them back through
// chips_->cut().
void TranscriptView::cutsChanged() {
    chips_->setCut(cutWordFlags(model_->words(), model_->edit().cuts));
    followPlayhead();
    showSelection();
}

// Runs on clock ticks as well as after cuts; setSpoken() returns at once while the word stays the
// same.
void TranscriptView::followPlayhead() {
    chips_->setSpoken(spokenWord(model_->words(), chips_->cut(), model_->time()));
}

void TranscriptView::tap(std::size_t index, bool shift) {
    if (index >= model_->words().size()) return;
    const WordTap result = tapWord(picked_, index, shift);
    setPicked(result.picked);
    if (result.seek) model_->seek(model_->words()[index].t);
}

void TranscriptView::cutPicked() {
    if (!picked_) return;
    // A copy, because clearPicked() empties picked_ before the model needs the bounds.
    const WordRange run = *picked_;
    clearPicked();
    model_->cutWords(run.lower, run.upper);
}

void TranscriptView::restorePicked() {
    if (!picked_) return;
    const WordRange run = *picked_;
    clearPicked();
    model_->restoreWords(run.lower, run.upper);
}

void TranscriptView::clearPicked() {
    setPicked(std::nullopt);
}

// Keeps this run, the chips' highlight and the row of count and buttons in step; change the pick
// through here.
void TranscriptView::setPicked(std::optional<WordRange> picked) {
    picked_ = picked;
    chips_->setPicked(picked_);
    showSelection();
}

void TranscriptView::showSelection() {
    count_->setText(QString::fromStdString(pickedCountText(picked_)));
    const WordActions actions = wordActions(picked_, chips_->cut());
    cut_->setVisible(actions.cut);
    restore_->setVisible(actions.restore);
}

} // namespace velmo::ui
