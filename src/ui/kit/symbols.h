#pragma once

// Small symbols drawn in code, so every machine shows the same picture (CI has no icon theme).

#include <QColor>
#include <QPen>
#include <QPixmap>
#include <functional>

class QPainter;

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
    alignLeft,      // lines of text flush left
    sparkles,       // three four-pointed stars
    note,           // a page with lines
    alignCenter,    // lines of text centred
    captionsBubble, // a speech bubble with two lines of text
    waveformSearch, // sound bars under a magnifying glass
    musicList,      // lines of a list beside a note
};

// A transparent square of `size` points at the pixel ratio, drawn by `draw` with an antialiased
// painter that holds a round pen of `colour`, `lineWidth` points wide (also passed as the
// square's size and the pen).
QPixmap drawnSymbol(int size, const QColor& colour, double lineWidth, double pixelRatio,
                    const std::function<void(QPainter&, double, const QPen&)>& draw);

// The symbol on a transparent square of `size` points in `colour`, at the screen's pixel ratio.
QPixmap symbolPixmap(Symbol symbol, int size, const QColor& colour, double pixelRatio = 1);

} // namespace velmo::ui
