#pragma once

// Pieces shared by the sections of the new-recording sheet: its labels, dividers, row titles
// and quiet pickers, and its fixed widths.
//
// Threads: main thread.

#include "ui/kit/theme.h"

#include <QFont>
#include <QString>
#include <string>

class QColor;
class QComboBox;
class QFrame;
class QLabel;
class QWidget;

namespace velmo::ui::setup_parts {

constexpr int kTitleWidth = 128;
constexpr int kSheetWidth = 440;

inline QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QLabel* label(const QString& text, int pixels, const QColor& colour, QWidget* parent,
              bool wrap = true, QFont::Weight weight = QFont::Normal);
// In a theme colour, which follows the appearance.
QLabel* label(const QString& text, int pixels, Theme::Colour colour, QWidget* parent,
              bool wrap = true, QFont::Weight weight = QFont::Normal);
QFrame* divider(QWidget* parent);
// A row title shrinks down to 85 % before it wraps onto a second line.
void fitTitle(QLabel* title, const QString& text);
void quietCombo(QComboBox* box, int maxWidth = 0);
// Selects the entry carrying `id`, or the first.
void selectData(QComboBox* box, const QString& id);

} // namespace velmo::ui::setup_parts
