/*
 * Fills three editors from the open take and writes them back only on Save, so leaving the sheet
 * any other way keeps the take as it was. A draft copies its input from the model, runs through
 * DraftJob and puts its result into the same editors, where the user can still change it. While it
 * runs, busy() locks the editors, Draft and Save; refresh() derives that state, the notes and the
 * error line from the job, the model and the writer. Every way out passes through a call that
 * cancels the job or comes after it has ended.
 */
#include "ui/captions/metadata_sheet.h"

#include "model/stamped_transcript.h"
#include "model/string_table.h"
#include "ui/captions/sheet_text.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/sheet.h"
#include "ui/kit/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

constexpr const char* kDraftTitle = textKey("Draft on this computer");
constexpr const char* kDraftedNote = textKey("Drafted on this computer from the first 8,000 "
                                             "characters of the edited transcript. Review for "
                                             "accuracy.");

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// In a dialog, push buttons are auto-default unless told otherwise, and Return in the title field
// would press one of them.
QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setAutoDefault(false);
    return b;
}

QPlainTextEdit* editor(const QString& name, int height, QWidget* parent) {
    auto* e = new QPlainTextEdit(parent);
    e->setAccessibleName(name);
    e->setFixedHeight(height);
    // Tab moves on to the next field instead of typing a tab character, so the sheet can be walked
    // by keyboard.
    e->setTabChangesFocus(true);
    return e;
}

} // namespace

MetadataSheet::MetadataSheet(std::shared_ptr<EditorModel> model, Services services, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), services_(std::move(services)) {
    // Filled in once here, so copy() can call it without a check.
    if (!services_.copyText)
        services_.copyText = [](const QString& text) {
            QGuiApplication::clipboard()->setText(text);
        };
    auto* column = sheetColumn(this, i18n("Title, summary & chapters"), 620, 12);
    column->addWidget(
        textLabel(i18n("Title, summary & chapters"), 17, QFont::Bold, QColor(), this));

    title_ = new QLineEdit(this);
    title_->setPlaceholderText(i18n("Title"));
    title_->setAccessibleName(i18n("Title"));
    column->addWidget(title_);

    column->addWidget(textLabel(i18n("Summary"), 13, QFont::DemiBold, QColor(), this));
    summary_ = editor(i18n("Summary"), 90, this);
    column->addWidget(summary_);
    column->addWidget(textLabel(i18n("Chapters — review times before sharing"), 13, QFont::DemiBold,
                                QColor(), this));
    chapters_ = editor(i18n("Chapters"), 130, this);
    column->addWidget(chapters_);

    note_ = sheetNote(this);
    column->addWidget(note_);
    hint_ = sheetNote(this);
    hint_->setText(
        i18n("Transcribe the recording first to generate a draft. Manual editing always works."));
    // Gives the hint the sheet's own palette in place of the one it got from sheetNote().
    hint_->setPalette(palette());
    column->addWidget(hint_);
    errorLabel_ = sheetError(this);
    column->addWidget(errorLabel_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* cancelButton = button(i18n("Cancel"), this);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    row->addWidget(cancelButton);
    draftButton_ = button(i18n(kDraftTitle), this);
    connect(draftButton_, &QPushButton::clicked, this, [this] { draft(); });
    row->addWidget(draftButton_);
    row->addStretch(1);
    saveButton_ = button(i18n("Save"), this);
    makePrimary(saveButton_);
    // The sheet has no keyboard shortcuts: Return types into the editors, never saves.
    saveButton_->setDefault(false);
    saveButton_->setAutoDefault(false);
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    row->addWidget(saveButton_);
    column->addLayout(row);

    auto* copyButton = button(i18n("Copy Summary & Chapters"), this);
    // Only the visible text doubles the sign; the accessible name set by button() keeps the single
    // one.
    copyButton->setText(i18n("Copy Summary && Chapters")); // a lone & marks a mnemonic
    copyButton->setFlat(true);
    connect(copyButton, &QPushButton::clicked, this, [this] { copy(); });
    column->addWidget(copyButton, 0, Qt::AlignLeft);

    // The title starts from the take's display name, so Save writes that name as the title if the
    // user leaves it. Without metadata the two editors stay empty.
    const Project& take = model_->project();
    title_->setText(qs(take.displayName()));
    if (take.metadata) {
        summary_->setPlainText(qs(take.metadata->summary));
        chapters_->setPlainText(qs(take.metadata->chapters));
    }
    refresh();
}

// The result handler writes to this sheet's widgets, so the draft is dropped before they go.
MetadataSheet::~MetadataSheet() {
    job_.cancel();
}

// Not the text that goes to the language model: draft() builds that with draftTranscript() from
// the same words, cuts and map.
std::string MetadataSheet::transcript() const {
    return stampedTranscript(model_->words(), model_->edit().cuts, model_->fullMap());
}

// Call this after any change to the job or error_, as nothing here watches them. The editors are
// locked during a draft because its result overwrites all three.
void MetadataSheet::refresh() {
    const bool running = busy();
    const auto reason = services_.writer.unavailableReason();
    const QString reasonText = reason ? qs(*reason) : QString();
    note_->setText(reason ? reasonText : i18n(kDraftedNote));
    hint_->setVisible(model_->words().empty());
    errorLabel_->setText(error_ ? qs(*error_) : QString());
    errorLabel_->setVisible(error_.has_value());
    title_->setEnabled(!running);
    summary_->setEnabled(!running);
    chapters_->setEnabled(!running);
    saveButton_->setEnabled(!running);
    draftButton_->setText(running ? i18n("Drafting…") : i18n(kDraftTitle));
    // Drafting needs words to work from and a writer that is available; the tooltip and the note
    // give the reason when it isn't.
    draftButton_->setEnabled(!running && !model_->words().empty() && !reason);
    draftButton_->setToolTip(reasonText);
}

void MetadataSheet::fail(const std::string& message) {
    error_ = message;
    refresh();
}

void MetadataSheet::draft() {
    if (busy()) return;
    // The text and the writer are copied into the work, so the worker touches neither the model
    // nor the sheet.
    std::string text = draftTranscript(model_->words(), model_->edit().cuts, model_->fullMap());
    NoteWriter writer = services_.writer;
    job_.start<NoteWriter::Metadata>(
        [writer, text] { return writer.metadata(text); },
        [this](Drafted<NoteWriter::Metadata> drafted) {
            // A failed draft leaves the texts in the editors untouched. DraftJob has already
            // cleared its token by now, so the refresh on either path finds busy() false and
            // unlocks the sheet.
            if (!drafted.value) return fail(drafted.error);
            title_->setText(qs(drafted.value->title));
            summary_->setPlainText(qs(drafted.value->metadata.summary));
            chapters_->setPlainText(qs(drafted.value->metadata.chapters));
            refresh();
        });
    // Must follow start(), which is what makes busy() true; only then does the button read as
    // drafting.
    refresh();
}

void MetadataSheet::save() {
    if (busy()) return;
    RecordingMetadata metadata{summary_->toPlainText().toStdString(),
                               chapters_->toPlainText().toStdString()};
    // The take is changed in place, title and metadata together, before the model is told about
    // it.
    Project& take = model_->project();
    take.title = title_->text().toStdString();
    take.metadata = std::move(metadata);
    // Marks the take as changed, then writes it now. On failure the take keeps the new texts, so
    // the next save of the editor writes them.
    model_->commit();
    // The sheet closes only when the write succeeded. Otherwise it stays open with the model's own
    // error, or a general sentence if it has none.
    if (model_->flushEdits()) {
        accept();
        return;
    }
    fail(model_->saveError().value_or(localized("The take couldn't be saved.")));
}

// The parts are joined by blank lines, also when one is empty: title "Demo", no summary and
// chapters "0:00 Start" give "Demo", four line breaks, then "0:00 Start". It copies what the
// editors hold, saved or not.
void MetadataSheet::copy() {
    services_.copyText(title_->text() + QStringLiteral("\n\n") + summary_->toPlainText() +
                       QStringLiteral("\n\n") + chapters_->toPlainText());
}

void MetadataSheet::cancel() {
    job_.cancel();
    // Calls the base class directly: reject() below is overridden to call cancel(), so a plain
    // reject() here would recurse without end.
    QDialog::reject();
}

// Escape and closing the window arrive here, so they drop a running draft just as the Cancel
// button does.
void MetadataSheet::reject() {
    cancel();
}

} // namespace velmo::ui
