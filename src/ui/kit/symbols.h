#pragma once

// Small symbols drawn in code, so every machine shows the same picture (CI has no icon theme).

#include "ui/kit/theme.h"

#include <QColor>
#include <QIcon>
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
    trayIn,         // an arrow down into a tray (import, save)
    trayOut,        // an arrow up out of a tray (export)
    plus,
    display, // a monitor on its stand
    window,  // a window with its title bar
    area,    // a dashed rectangle
    speaker, // a speaker with two sound waves
    timer,   // a stopwatch
};

// A transparent square of `size` points at the pixel ratio, drawn by `draw` with an antialiased
// painter that holds a round pen of `colour`, `lineWidth` points wide (also passed as the
// square's size and the pen).
QPixmap drawnSymbol(int size, const QColor& colour, double lineWidth, double pixelRatio,
                    const std::function<void(QPainter&, double, const QPen&)>& draw);

// Draws the symbol over a square of `size` points with the painter's round `pen` (its colour
// also fills the solid parts).
void drawSymbol(QPainter& painter, Symbol symbol, double size, const QPen& pen);

// The symbol on a transparent square of `size` points in `colour`, at the screen's pixel ratio.
QPixmap symbolPixmap(Symbol symbol, int size, const QColor& colour, double pixelRatio = 1);

// The symbol as an icon of `size` points, drawn in `colour` as the appearance has it when shown.
QIcon symbolIcon(Symbol symbol, int size, Theme::Colour colour);

// The desktop theme's icon `themeName` when the theme has one, else symbolIcon.
QIcon themedSymbol(const char* themeName, Symbol symbol, Theme::Colour colour, int size = 16);

} // namespace velmo::ui
