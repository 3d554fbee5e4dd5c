#pragma once

// Sheets and alerts are window-modal dialogs opened with open(), never exec(): the event loop
// keeps running, and the dialog deletes itself once closed.

#include <QString>
#include <functional>

class QDialog;
class QMessageBox;
class QVBoxLayout;
class QWidget;

namespace velmo::ui {

// Opens `sheet` over `window` (its parent), window-modal, with no control focused at first; over
// a window that is only being shown, the sheet comes to the front again, with the keyboard, once
// the window is on the screen. `closed` runs once when it is closed by any means.
void openSheet(QWidget* window, QDialog* sheet, std::function<void()> closed = {});

// Gives `sheet` its title, fixed width and the panel background, and returns its one column
// (24-pixel margins, `spacing` between items).
QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title, int width, int spacing);

// Gives a sheet of fixed width the height its contents need at that width.
void fitSheetHeight(QDialog* sheet);

// A window-modal alert with a title and a message, both shown as plain text. Add buttons before
// opening it with openSheet.
QMessageBox* makeAlert(QWidget* window, const QString& title, const QString& message);

} // namespace velmo::ui
