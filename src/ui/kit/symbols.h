#pragma once

// Small symbols drawn in code, so every machine shows the same picture (CI has no icon theme).

#include <QColor>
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
    pause,
    play,
    stop,
    stopCircle, // a filled disc with the stop square cut out
    slower,     // one chevron
    faster,     // two chevrons
    snowflake,
};

// The symbol on a transparent square of `size` points in `colour`, at the screen's pixel ratio.
QPixmap symbolPixmap(Symbol symbol, int size, const QColor& colour, double pixelRatio = 1);

} // namespace velmo::ui
