#pragma once

// Small helpers shared by the inspector's sections.
//
// Threads: main thread.

#include "model/style_parts.h"
#include "ui/inspector/edit_bindings.h"

#include <QColor>
#include <QFont>
#include <QString>

class QAbstractButton;
class QWidget;

namespace velmo::ui {

QColor toColour(const RGB& rgb, double alpha = 1);
RGB toRGB(const QColor& colour);

// A colour of the edit as an opaque colour; each chosen colour is one undo step.
Binding<QColor> colourBinding(const EditBindings& bind, EditPath<RGB> path);

// The accent tint of a chosen option among buttons (look and smoothing presets).
void tint(QAbstractButton* button, bool on);

QFont pixelFont(QFont font, int pixels, QFont::Weight weight = QFont::Normal);

// A thin divider line.
QWidget* divider(QWidget* parent);

// Text from the model (UTF-8) for a label.
inline QString qt(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace velmo::ui
