#pragma once

// The sheet in which the user writes the private notes the recording controls show beside a
// recording (the setting velmo.notes): typed by hand, or drafted by the on-device language model
// from a short topic. The notes change only through "Use notes"; any other close keeps them.
//
// Threads: main thread. A draft runs on a worker (DraftJob) and ends with the sheet.

#include "tools/note_writer.h"
#include "ui/captions/draft_job.h"

#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace velmo {
class Settings;
}

namespace velmo::ui {

class NotesAssistant final : public QDialog {
public:
    struct Services {
        NoteWriter writer;
    };

    explicit NotesAssistant(Settings& settings, Services services = {}, QWidget* parent = nullptr);
    ~NotesAssistant() override;

    // The draft button: drafts a script from the topic, replacing the editor's text.
    void generate();
    // "Use notes": stores the editor's text and closes; a failed write shows and keeps the sheet.
    void useNotes();

    bool generating() const { return job_.running(); }
    const std::optional<std::string>& error() const { return error_; }

    QPlainTextEdit* scriptEditor() const { return script_; }
    QPlainTextEdit* topicField() const { return topic_; }
    QPushButton* draftButton() const { return draftButton_; }
    QPushButton* useButton() const { return useButton_; }
    QLabel* note() const { return note_; }
    QLabel* errorLabel() const { return errorLabel_; }

    void reject() override;

private:
    void refresh();
    void fitTopic();

    Settings& settings_;
    Services services_;
    DraftJob job_;
    std::optional<std::string> error_;
    QPlainTextEdit* script_;
    QPlainTextEdit* topic_;
    QLabel* note_;
    QProgressBar* spinner_;
    QPushButton* draftButton_;
    QLabel* errorLabel_;
    QPushButton* useButton_;
};

} // namespace velmo::ui
