#pragma once

// The texts of the drafting sheets: plain-text labels in the sizes and colours they share.
//
// Threads: main thread.

class QLabel;
class QWidget;

namespace velmo::ui {

// The small muted note under a sheet's fields.
QLabel* sheetNote(QWidget* parent = nullptr);

// The small red text of a sheet's last failure; hidden until it is given a text.
QLabel* sheetError(QWidget* parent = nullptr);

} // namespace velmo::ui
