#pragma once

// Small symbols drawn in code, so every machine shows the same picture (CI has no icon theme).

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace velmo::ui {

enum class Symbol {
    screen,
    microphone,
    camera,
    allowed,
    notAllowed,
    missing,
    folder,
    palette,
    eyedropper,
    photo,
    warning,
    seal,
    questionMark,
    play,
    addCard
};

// The symbol on a transparent square of `size` points in `colour`, at the screen's pixel ratio.
QPixmap symbolPixmap(Symbol symbol, int size, const QColor& colour, double pixelRatio = 1);
// The symbol as a 16-point icon, drawn at twice the pixels.
QIcon symbolIcon(Symbol symbol, const QColor& colour);

} // namespace velmo::ui
