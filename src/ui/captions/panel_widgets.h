#pragma once

// Small pieces the captions panel's blocks share.
//
// Threads: main thread.

#include "ui/kit/theme.h"

#include <QColor>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velmo::ui {

// Plain, wrapping text at a pixel size and colour.
QLabel* panelText(const QString& words, int pixels, const QColor& colour, QWidget* parent);
QLabel* panelText(const QString& words, int pixels, Theme::Colour colour, QWidget* parent);
// A vertical stack filling `block` with no margins.
QVBoxLayout* panelColumn(QWidget* block, int spacing = 6);
// A bordered push button carrying its title as accessible name.
QPushButton* borderedButton(const QString& title, QWidget* parent);

} // namespace velmo::ui
