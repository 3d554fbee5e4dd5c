#pragma once

// The Lines section of the captions panel: one row per caption line with its start time (a
// button that selects the line and jumps to it) and its text. Rows are bound to their line by id
// and reused by id, so a line that moves in the list keeps its own row and typing. Typing writes
// the live edit; Return, or the line losing the selection, records it as one undo step.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "model/uuid.h"

#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPaintEvent;
class QPushButton;
class QVBoxLayout;

namespace velmo::ui {

class CaptionRow;
class TextBox;

class CaptionLines final : public QWidget {
public:
    explicit CaptionLines(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);
    ~CaptionLines() override;

    // Re-reads the lines and the selection.
    void refresh();
    // The row of a line; null when the line has none.
    CaptionRow* row(const Uuid& id) const;

private:
    std::shared_ptr<EditorModel> model_;
    QVBoxLayout* rows_;
    std::map<Uuid, CaptionRow*> byId_;
    std::vector<CaptionRow*> placed_; // the rows in the order of the layout
    std::optional<Uuid> selected_;    // the line selected at the last refresh
};

class CaptionRow final : public QWidget {
public:
    CaptionRow(std::shared_ptr<EditorModel> model, Uuid id, QWidget* parent = nullptr);
    void refresh(const Caption& line, bool selected);
    QPushButton* time() const { return time_; }
    TextBox* text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* time_;
    TextBox* text_;
    bool selected_ = false;
    // What the row showed at its last refresh.
    bool shown_ = false;
    double shownStart_ = 0;
    std::string shownText_;
};

} // namespace velmo::ui
