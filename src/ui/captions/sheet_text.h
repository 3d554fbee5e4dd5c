#pragma once

// The texts of the drafting sheets: plain-text labels in the sizes and colours they share.
//
// Threads: main thread.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace velmo::ui {

// A plain-text label of `pixels` size, wrapping, in `colour` (invalid: the palette's text).
QLabel* sheetText(const QString& text, int pixels, QFont::Weight weight = QFont::Normal,
                  const QColor& colour = {}, QWidget* parent = nullptr);

// The small muted note under a sheet's fields.
QLabel* sheetNote(QWidget* parent = nullptr);

// The small red text of a sheet's last failure; hidden until it is given a text.
QLabel* sheetError(QWidget* parent = nullptr);

} // namespace velmo::ui
