/*
 * Edits one script that is kept in the settings: the constructor loads it, useNotes() stores it
 * and closes, and reject() closes without storing. A draft takes the topic, runs through DraftJob
 * and replaces the script in the editor, which still has to be accepted with the button. refresh()
 * sets the buttons, fields, spinner and error line from the job, the topic and the writer, and has
 * to be called after each change to them. Drafting and storing are both refused while a draft
 * runs.
 */
#include "ui/captions/notes_assistant.h"

#include "model/json.h"
#include "model/string_table.h"
#include "model/unicode_text.h"
#include "platform/files/settings.h"
#include "ui/captions/sheet_text.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/sheet.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace velmo::ui {

namespace {

constexpr const char* kNotes = "velmo.notes";
constexpr const char* kDraftedNote =
    textKey("Generated on this computer. Review the draft before using it.");

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A heading with its symbol in front.
QWidget* heading(const QString& text, Symbol symbol, int pixels, QFont::Weight weight,
                 QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);
    auto* mark = new QLabel(line);
    // The pixmap is drawn again through Theme::follow because its colour comes from the theme and
    // is fixed once drawn. The symbol is two pixels larger than the text size: a 17 pixel heading
    // gets a 19 pixel symbol.
    Theme::follow(mark, [mark, symbol, pixels] {
        mark->setPixmap(symbolPixmap(symbol, pixels + 2, Theme::text(), mark->devicePixelRatioF()));
    });
    row->addWidget(mark);
    row->addWidget(textLabel(text, pixels, weight, QColor(), line), 1);
    return line;
}

} // namespace

NotesAssistant::NotesAssistant(Settings& settings, Services services, QWidget* parent)
    : QDialog(parent), settings_(settings), services_(std::move(services)) {
    auto* column = sheetColumn(this, i18n("Recording notes"), 520, 16);
    column->addWidget(heading(i18n("Recording notes"), Symbol::alignLeft, 17, QFont::Bold, this));
    column->addWidget(
        textLabel(i18n("A private script beside your recording. These notes stay out of the take."),
                  13, QFont::Normal, Theme::muted, this));

    script_ = new QPlainTextEdit(this);
    script_->setObjectName(QStringLiteral("scriptDraft"));
    script_->setAccessibleName(i18n("Script draft"));
    script_->setMinimumHeight(180);
    script_->setTabChangesFocus(true);
    // The selector names the object, so the rule holds for this editor alone; it must match the
    // object name set above. The colours are written with their alpha, which a plain colour name
    // would drop.
    script_->setStyleSheet(
        QStringLiteral("QPlainTextEdit#scriptDraft { background: %1; "
                       "border: 1px solid %2; border-radius: 8px; "
                       "padding: 8px; }")
            .arg(Theme::ink().name(QColor::HexArgb), Theme::line2().name(QColor::HexArgb)));
    column->addWidget(script_);

    column->addWidget(hairline(this, Theme::line));
    column->addWidget(
        heading(i18n("Draft on this computer"), Symbol::sparkles, 13, QFont::DemiBold, this));

    topic_ = new QPlainTextEdit(this);
    topic_->setPlaceholderText(i18n("What will you demonstrate?"));
    topic_->setAccessibleName(i18n("Recording topic"));
    topic_->setTabChangesFocus(true);
    topic_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Each edit of the topic can change both its height and whether a draft may start, so both are
    // worked out again.
    connect(topic_, &QPlainTextEdit::textChanged, this, [this] {
        fitTopic();
        refresh();
    });
    column->addWidget(topic_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    note_ = sheetNote(this);
    row->addWidget(note_, 1);
    spinner_ = new QProgressBar(this);
    // An equal minimum and maximum of zero makes Qt show a busy bar without a percentage, as the
    // work reports no progress.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(48, 6);
    spinner_->setAccessibleName(i18n("Drafting"));
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    draftButton_ = new QPushButton(this);
    draftButton_->setAutoDefault(false);
    connect(draftButton_, &QPushButton::clicked, this, [this] { generate(); });
    row->addWidget(draftButton_, 0, Qt::AlignTop);
    column->addLayout(row);

    errorLabel_ = sheetError(this);
    column->addWidget(errorLabel_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(i18n("Cancel"), this);
    cancel->setAccessibleName(i18n("Cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    useButton_ = new QPushButton(i18n("Use notes"), this);
    useButton_->setAccessibleName(i18n("Use notes"));
    makePrimary(useButton_);
    connect(useButton_, &QPushButton::clicked, this, [this] { useNotes(); });
    buttons->addWidget(useButton_);
    column->addLayout(buttons);

    // Loaded last, when all widgets exist. With nothing stored the script starts empty.
    script_->setPlainText(qs(settings_.getString(kNotes, std::string())));
    fitTopic();
    refresh();
}

// A result that arrived later would write to widgets that are gone, so the job is cancelled first.
NotesAssistant::~NotesAssistant() {
    job_.cancel();
}

// Two lines high, growing with the topic to four.
void NotesAssistant::fitTopic() {
    QFontMetrics metrics(topic_->font());
    int lines = 0;
    // Counts lines as wrapped on screen, not just paragraphs: one paragraph wrapped to three lines
    // plus a short one make 4. A block with no layout yet, or no lines in it, counts as one.
    for (QTextBlock b = topic_->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    // An empty topic counts 1 and is raised to 2; a topic of seven lines is held at 4 and scrolls.
    lines = std::clamp(lines, 2, 4);
    const QMargins margins = topic_->contentsMargins();
    const int frame = 2 * topic_->frameWidth() + margins.top() + margins.bottom();
    // The text lines plus the document's margin above and below, plus the frame. With a line
    // spacing of 16, a document margin of 4 and a frame total of 2, three lines give 48 + 8 + 2 =
    // 58 pixels.
    topic_->setFixedHeight(lines * metrics.lineSpacing() +
                           2 * static_cast<int>(topic_->document()->documentMargin()) + frame);
}

// A writer that can't be used turns the note into its reason and also blocks drafting, but writing
// by hand and storing still work.
void NotesAssistant::refresh() {
    const bool running = generating();
    const auto reason = services_.writer.unavailableReason();
    const QString reasonText = reason ? qs(*reason) : QString();
    note_->setText(reason ? reasonText : i18n(kDraftedNote));
    spinner_->setVisible(running);
    draftButton_->setText(running ? i18n("Drafting…") : i18n("Draft script"));
    draftButton_->setAccessibleName(draftButton_->text());
    draftButton_->setToolTip(reasonText);
    // Trimmed first, so a topic of spaces or line breaks doesn't enable drafting.
    const bool hasTopic = !text::trimmed(topic_->toPlainText().toStdString()).empty();
    draftButton_->setEnabled(!running && hasTopic && !reason);
    // Locked during a draft because the result replaces the whole script, and anything typed
    // meanwhile would be lost.
    script_->setEnabled(!running);
    topic_->setEnabled(!running);
    useButton_->setEnabled(!running);
    errorLabel_->setText(error_ ? qs(*error_) : QString());
    errorLabel_->setVisible(error_.has_value());
}

// Clears the last error before starting, so a new attempt doesn't show an old failure. Topic and
// writer are copied into the work, which therefore never reads the widgets from the worker.
void NotesAssistant::generate() {
    if (generating()) return;
    error_.reset();
    NoteWriter writer = services_.writer;
    std::string topic = topic_->toPlainText().toStdString();
    job_.start<std::string>([writer, topic] { return writer.draft(topic); },
                            [this](Drafted<std::string> drafted) {
                                // Success replaces the script; failure leaves it as it was and
                                // sets the error. The refresh afterwards unlocks the fields, since
                                // the job no longer counts as running.
                                if (drafted.value)
                                    script_->setPlainText(qs(*drafted.value));
                                else
                                    error_ = drafted.error;
                                refresh();
                            });
    // Comes after start() so that generating() is already true and the spinner and locks appear.
    refresh();
}

void NotesAssistant::useNotes() {
    if (generating()) return;
    // Storing can throw. The sheet then stays open with the message and the script still in the
    // editor, so the user can try again; accept() is reached only after the notes are stored.
    try {
        settings_.set(kNotes, script_->toPlainText().toStdString());
    } catch (const VelmoError& e) {
        error_ = e.what();
        refresh();
        return;
    }
    accept();
}

// The Cancel button, Escape and closing the window all end here. Changes to the script are
// dropped, and the stored notes stay as they were.
void NotesAssistant::reject() {
    job_.cancel();
    QDialog::reject();
}

} // namespace velmo::ui
