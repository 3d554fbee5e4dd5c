#pragma once

// The sheet in which the user gives the open take a title, a summary and chapters: typed by hand,
// or drafted by the on-device language model from the edited transcript, then saved into the
// take or copied as one text. A new sheet is made for every showing; unsaved text goes with it.
//
// Threads: main thread. A draft runs on a worker (DraftJob) and ends with the sheet.

#include "editor/editor_model.h"
#include "tools/note_writer.h"
#include "ui/captions/draft_job.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velmo::ui {

class MetadataSheet final : public QDialog {
public:
    struct Services {
        NoteWriter writer;
        // Puts plain text on the clipboard. Empty: the desktop's clipboard.
        std::function<void(const QString&)> copyText;
    };

    explicit MetadataSheet(std::shared_ptr<EditorModel> model, Services services = {},
                           QWidget* parent = nullptr);
    ~MetadataSheet() override;

    // The stamped transcript of the words the edit keeps.
    std::string transcript() const;

    // The buttons.
    void draft();
    void save();
    void copy();
    void cancel();

    bool busy() const { return job_.running(); }
    const std::optional<std::string>& error() const { return error_; }

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* summaryEditor() const { return summary_; }
    QPlainTextEdit* chaptersEditor() const { return chapters_; }
    QPushButton* draftButton() const { return draftButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QLabel* note() const { return note_; }
    QLabel* hint() const { return hint_; }
    QLabel* errorLabel() const { return errorLabel_; }

    void reject() override;

private:
    void refresh();
    void fail(const std::string& message);

    std::shared_ptr<EditorModel> model_;
    Services services_;
    DraftJob job_;
    std::optional<std::string> error_;
    QLineEdit* title_;
    QPlainTextEdit* summary_;
    QPlainTextEdit* chapters_;
    QLabel* note_;
    QLabel* hint_;
    QLabel* errorLabel_;
    QPushButton* draftButton_;
    QPushButton* saveButton_;
};

} // namespace velmo::ui
