#pragma once

// The inspector's own small symbols, drawn in code like the kit's.

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velmo::ui {

enum class InspectorSymbol { palette, eyedropper, photo, warning, seal, questionMark, addCard };

// The symbol on a transparent square of `size` points in `colour`, at twice the pixels.
QPixmap inspectorSymbol(InspectorSymbol symbol, int size, const QColor& colour);
// As a 16-point icon.
QIcon inspectorIcon(InspectorSymbol symbol, const QColor& colour);

} // namespace velmo::ui
