/*
 * Builds the panel's blocks once in the constructor and afterwards only shows, hides and refills
 * them. The model holds the truth: its notifications reach changed(), which calls refresh(), and
 * refresh() works out from the transcription progress, the caption lines and the words which block
 * to show. Button clicks go to the model and come back as such notifications, so the handlers
 * don't touch the blocks themselves. The language lives in the settings, not in the picker: the
 * picker writes it there, and localeId() reads it back for each transcription. Apart from that,
 * the panel's own state is small: the chosen side, whether the start block was showing, and an
 * open confirmation.
 */
#include "ui/captions/captions_panel.h"

#include "model/captions.h"
#include "model/json.h"
#include "model/locale_name.h"
#include "platform/desktop/system_locale.h"
#include "platform/files/settings.h"
#include "tools/transcriber.h"
#include "ui/captions/caption_languages.h"
#include "ui/captions/caption_lines.h"
#include "ui/captions/caption_style.h"
#include "ui/captions/panel_widgets.h"
#include "ui/captions/suggested_cuts.h"
#include "ui/captions/transcript_view.h"
#include "ui/inspector/fold_section.h"
#include "ui/inspector/row_column.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/setting_store.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace velmo::ui {

namespace {

// Lines made from the transcript: 42 characters, 4 seconds, a new line after a 0.7 s pause.
constexpr int kLineChars = 42;
constexpr double kLineSeconds = 4;
constexpr double kLinePause = 0.7;

} // namespace

QString transcribingStatus(double p) {
    // Written as a negated comparison so that NaN also lands here, as does anything under one
    // percent.
    if (!(p >= 0.01)) return i18n("Preparing the speech model.");
    // Truncated rather than rounded, so 100% appears only when the work is complete: 0.429 gives
    // 42, 0.999 gives 99, and 1.2 is first capped to 1.0 and gives 100.
    const int percent = static_cast<int>(std::trunc(std::min(p, 1.0) * 100));
    return i18n("Listening on this computer… %1%").arg(percent);
}

CaptionsPanel::CaptionsPanel(std::shared_ptr<EditorModel> model, Settings& settings,
                             Locales locales, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), settings_(settings),
      localesOf_(std::move(locales)) {
    auto* layout = panelColumn(this, 8);

    transcribing_ = new QWidget(this);
    auto* t = panelColumn(transcribing_);
    t->addWidget(new SectionLabel(i18n("Transcribing"), transcribing_));
    progress_ = new QProgressBar(transcribing_);
    // Progress is shown in thousandths, so the bar moves in finer steps than the percentage in the
    // status line.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(i18n("Transcription progress"));
    QPalette bar = progress_->palette();
    bar.setColor(QPalette::Highlight, Theme::accent());
    progress_->setPalette(bar);
    t->addWidget(progress_);
    status_ = panelText({}, 11, Theme::muted, transcribing_);
    t->addWidget(status_);
    auto* cancel = borderedButton(i18n("Cancel"), transcribing_);
    QObject::connect(cancel, &QPushButton::clicked, this,
                     [this] { model_->cancelTranscription(); });
    t->addWidget(cancel, 0, Qt::AlignLeft);
    layout->addWidget(transcribing_);

    // The switch keeps no side of its own here: it reads showTranscript_ through the first
    // function and reports a click through setShowTranscript(), so a side set from code shows once
    // refresh() has refreshed the switch.
    switch_ = new Segmented<bool>(
        {{false, i18n("Captions")}, {true, i18n("Transcript")}},
        {[this] { return showTranscript_; }, [this](const bool& on) { setShowTranscript(on); }},
        this);
    switch_->setAccessibleName(i18n("Captions or Transcript"));
    layout->addWidget(switch_);
    transcript_ = new TranscriptView(model_, this);
    layout->addWidget(transcript_);

    lines_ = new QWidget(this);
    auto* l = panelColumn(lines_);
    style_ = makeCaptionStyle(model_, [this] { transcribeAgain(); });
    l->addWidget(style_);
    lineList_ = new CaptionLines(model_, lines_);
    l->addWidget(lineList_);
    layout->addWidget(lines_);

    noLines_ = new QWidget(this);
    auto* n = panelColumn(noLines_);
    n->addWidget(new SectionLabel(i18n("Captions"), noLines_));
    n->addWidget(panelText(i18n("There are no caption lines."), 12, Theme::muted, noLines_));
    auto* create = borderedButton(i18n("Create Captions from Transcript"), noLines_);
    // Makes the lines from the words already there, without a new transcription. Once the edit
    // holds lines, the notification for the edit lets refresh() swap this block for the list.
    QObject::connect(create, &QPushButton::clicked, this, [this] {
        EditorModel* m = model_.get();
        m->commit([m](Edit& e) {
            e.captions = Captions::lines(m->words(), kLineChars, kLineSeconds, kLinePause);
        });
    });
    n->addWidget(create, 0, Qt::AlignLeft);
    layout->addWidget(noLines_);

    start_ = new QWidget(this);
    auto* s = panelColumn(start_);
    s->addWidget(new SectionLabel(i18n("Captions"), start_));
    s->addWidget(panelText(i18n("Turn your voice into captions. Transcription runs on this "
                                "computer; your recording isn't uploaded."),
                           12, Theme::muted, start_));
    picker_ = new QComboBox(start_);
    picker_->setAccessibleName(i18n("Language"));
    picker_->setToolTip(i18n("Language"));
    quietPicker(picker_);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Room for a full language name such as "English (United States)": the names arrive after
    // the row is laid out.
    picker_->setMinimumContentsLength(20);
    // The activated signal comes only from the user's choice, not from setCurrentIndex(), so
    // filling the picker stores nothing. The stored value is the item's data, the locale
    // identifier, and not the name it shows.
    QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
        const QString id = picker_->itemData(index).toString();
        if (!id.isEmpty()) storeSetting(settings_, kCaptionLocaleKey, id.toStdString(), this);
    });
    auto* language = new QHBoxLayout;
    language->setSpacing(6);
    language->addWidget(
        panelText(i18n("Language"), 12, palette().color(QPalette::WindowText), start_));
    language->addWidget(picker_);
    language->addStretch();
    s->addLayout(language);
    transcribe_ = new QPushButton(i18n("Transcribe"), start_);
    transcribe_->setAccessibleName(i18n("Transcribe"));
    transcribe_->setIcon(QIcon(symbolPixmap(Symbol::captionsBubble, 14, Qt::white, 2)));
    makePrimary(transcribe_);
    // The language is read from the settings at the click, so it is the stored one even if the
    // picker shows nothing selected.
    QObject::connect(transcribe_, &QPushButton::clicked, this,
                     [this] { model_->transcribe(localeId()); });
    s->addWidget(transcribe_, 0, Qt::AlignLeft);
    noAudio_ = panelText(i18n("This take has no audio."), 11, Theme::muted, start_);
    s->addWidget(noAudio_);
    layout->addWidget(start_);

    // The suggested cuts and the error stand outside the exclusive blocks: refresh() leaves the
    // visibility of the first alone and shows the second beside whichever block is up.
    suggestions_ = new SuggestedCuts(model_, settings_, this);
    layout->addWidget(suggestions_);
    error_ = panelText({}, 11, QColor(0xd7, 0x30, 0x2a), this);
    layout->addWidget(error_);

    // Observe only after every widget exists, because refresh() uses nearly all of them and their
    // pointers have no value until assigned above.
    subscription_ = model_->observe([this](EditorModel::Field f) { changed(f); });
    // No languages are loaded yet, so this puts just the current one in the picker. If the start
    // block shows, the refresh() below queues the loading of the full list.
    fillPicker();
    refresh();
}

CaptionsPanel::~CaptionsPanel() = default;

std::string CaptionsPanel::localeId() const {
    return settings_.getString(kCaptionLocaleKey, systemLocaleIdentifier());
}

// Only the fields that refresh() reads, or that its child views may show, lead to a refresh; the
// rest are ignored. A new input to refresh() needs its field added here, or the panel goes stale.
void CaptionsPanel::changed(EditorModel::Field field) {
    switch (field) {
    case EditorModel::Field::edit:
    case EditorModel::Field::selection:
    case EditorModel::Field::transcribing:
    case EditorModel::Field::transcriptionError:
    case EditorModel::Field::words:
        refresh();
        return;
    default:
        return;
    }
}

// Running progress hides all other blocks. Without it, words and lines decide: words with the
// Transcript side chosen show the transcript; otherwise lines show the list, words without lines
// show the offer to make them, and neither shows the start block. For example, lines without words
// show the list even if showTranscript_ is true, as that side needs words.
void CaptionsPanel::refresh() {
    const EditorModel& m = *model_;
    const std::optional<double>& p = m.transcribing();
    const bool hasLines = !m.edit().captions.empty();
    const bool hasWords = !m.words().empty();

    transcribing_->setVisible(p.has_value());
    if (p) {
        // Clamped first, then rounded to the bar's range: 0.4256 gives 426.
        progress_->setValue(static_cast<int>(std::lround(std::clamp(*p, 0.0, 1.0) * 1000)));
        status_->setText(transcribingStatus(*p));
    }
    switch_->setVisible(!p && hasWords);
    switch_->refresh();
    const bool transcript = !p && hasWords && showTranscript_;
    transcript_->setVisible(transcript);
    lines_->setVisible(!p && hasLines && !transcript);
    // isVisibleTo(this) asks whether the block would show if the panel did, so the list is also
    // kept current while the panel itself is hidden. isVisible() would be false then.
    if (lines_->isVisibleTo(this)) {
        style_->refresh();
        lineList_->refresh();
    }
    noLines_->setVisible(!p && !hasLines && hasWords && !transcript);
    const bool start = !p && !hasLines && !hasWords;
    start_->setVisible(start);
    if (start) {
        const bool audio = !m.audioKinds().empty();
        transcribe_->setEnabled(audio);
        noAudio_->setVisible(!audio);
        // The offered languages are read again each time the picker comes on screen.
        if (!startShown_) queueOn(this, [this] { loadLanguages(); });
    }
    startShown_ = start;

    const auto& e = m.transcriptionError();
    error_->setVisible(e.has_value());
    if (e) error_->setText(QString::fromStdString(*e));
}

void CaptionsPanel::setShowTranscript(bool show) {
    if (show == showTranscript_) return;
    showTranscript_ = show;
    refresh();
}

void CaptionsPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spontaneous events come from the window system. They keep the user's side and picked words.
    if (event->spontaneous()) return; // the window was minimised, not the tab left
    // Set directly instead of through setShowTranscript(), so that the single refresh() at the end
    // covers all the resets.
    showTranscript_ = false;
    transcript_->clearPicked();
    suggestions_->group()->setExpanded(false);
    refresh();
}

// Reads the identifiers, sorts them by the rule of sortedLanguages() and keeps them in locales_.
// If replacementLanguage() names another language, it is stored before fillPicker() runs, because
// fillPicker() selects whatever localeId() returns.
void CaptionsPanel::loadLanguages() {
    std::vector<std::string> ids = localesOf_ ? localesOf_() : Transcriber::locales();
    std::vector<CaptionLanguage> offered;
    for (std::string& id : ids)
        offered.push_back({id, localeDisplayName(id)});
    offered = sortedLanguages(std::move(offered));
    locales_.clear();
    for (const CaptionLanguage& l : offered)
        locales_.push_back(l.id);
    if (auto chosen = replacementLanguage(offered, localeId(), currentLanguageCode()))
        storeSetting(settings_, kCaptionLocaleKey, *chosen, nullptr); // not the user's change
    fillPicker();
}

void CaptionsPanel::fillPicker() {
    // Clearing and adding items changes the current index, and the blocker keeps those signals
    // from reaching listeners.
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    const std::string current = localeId();
    auto add = [this](const std::string& id) {
        picker_->addItem(QString::fromStdString(shownName({id, localeDisplayName(id)})),
                         QString::fromStdString(id));
    };
    // Before the list is loaded, or if it came back empty, the picker still offers the current
    // language.
    if (locales_.empty()) add(current);
    for (const std::string& id : locales_)
        add(id);
    // If the current language isn't among the items, findData() gives -1 and the picker shows no
    // selection.
    picker_->setCurrentIndex(picker_->findData(QString::fromStdString(current)));
}

void CaptionsPanel::transcribeAgain() {
    // One question at a time: confirm_ stays set until the box finishes.
    if (confirm_) return;
    confirm_ = new QMessageBox(this);
    confirm_->setAttribute(Qt::WA_DeleteOnClose);
    confirm_->setIcon(QMessageBox::Question);
    confirm_->setWindowTitle(i18n("Replace all caption lines with a new transcription?"));
    confirm_->setText(i18n("Replace all caption lines with a new transcription?"));
    confirm_->setInformativeText(i18n("Your text edits are replaced. Undo brings them back."));
    confirm_->setTextFormat(Qt::PlainText);
    QPushButton* go = confirm_->addButton(i18n("Transcribe Again"), QMessageBox::AcceptRole);
    confirm_->addButton(QMessageBox::Cancel);
    confirm_->setDefaultButton(go);
    // The clicked button is read before confirm_ is cleared, since the pointer is needed to ask.
    // The box deletes itself on close, so the member must not outlive this handler's call.
    QObject::connect(confirm_, &QMessageBox::finished, this, [this, go](int) {
        const bool accepted = confirm_->clickedButton() == go;
        confirm_ = nullptr;
        if (accepted) model_->transcribe(localeId());
    });
    // open() returns at once, so the answer arrives in the handler above and not here.
    confirm_->open();
}

} // namespace velmo::ui
