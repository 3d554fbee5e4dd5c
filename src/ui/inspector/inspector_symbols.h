#pragma once

// The inspector's own small symbols, drawn in code like the kit's.

#include "ui/kit/theme.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velmo::ui {

enum class InspectorSymbol { palette, eyedropper, photo, warning, seal, questionMark, addCard };

// The symbol on a transparent square of `size` points in `colour`, at `ratio` pixels a point.
QPixmap inspectorSymbol(InspectorSymbol symbol, int size, const QColor& colour, double ratio = 2);
// As a 16-point icon in `colour` as the appearance has it when shown.
QIcon inspectorIcon(InspectorSymbol symbol, Theme::Colour colour);

} // namespace velmo::ui
