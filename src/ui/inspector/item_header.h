#pragma once

// The header every timeline item's editor starts with: the item's kind or time range in small
// muted monospaced text, and a bordered red "Delete" that deletes the selected item.
//
// Threads: main thread.

#include <QString>
#include <functional>

namespace velmo {
class EditorModel;
}

class QPushButton;
class QWidget;

namespace velmo::ui {

class RowColumn;

// The bordered red "Delete" that deletes the selected item.
QPushButton* deleteButton(EditorModel& model, QWidget* parent = nullptr);

// Adds the header row; `title` is read again at every refresh.
void addItemHeader(RowColumn& column, EditorModel& model, std::function<QString()> title);

// "0:05.0 – 0:11.0": a time range in source seconds, with tenths.
QString timeRange(double start, double end);

} // namespace velmo::ui
