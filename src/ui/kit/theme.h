#pragma once

// The named colours of every window. The first eight follow the application palette (light or
// dark); the others are fixed sRGB colours. Fusion style plus a palette built here gives the
// same look on every desktop; the desktop's own palette only decides light or dark.
//
// Threads: main thread (the palette is the application's).

#include <QColor>
#include <QPalette>
#include <functional>

class QApplication;
class QWidget;

namespace velmo::ui {

enum class Appearance { light, dark };

namespace Theme {

// The palette of an appearance, with Theme::accent as its highlight.
QPalette palette(Appearance appearance);
// Fusion style and the palette; windows that are open repaint.
void apply(QApplication& app, Appearance appearance);
// Dark when the platform's own palette is dark (DesktopTheme asks the desktop first).
Appearance desktopAppearance(const QPalette& platformPalette);
Appearance current();

QColor ink();     // main window content background
QColor panel();   // sheets and the panel look
QColor raised();  // faint fill behind cards, rows and grouped controls
QColor raised2(); // meter tracks, option cells not chosen
QColor line();    // 1-pixel borders of cards and frames
QColor line2();   // stronger outlines: the panel look, swatches not chosen
QColor text();
QColor muted(); // secondary text, headings, read-outs

QColor accent();
QColor rec();
QColor zoom();
QColor cut();
QColor mask();
QColor caption();
QColor annotation();
QColor speed();
QColor scene();
QColor textScreen();
QColor section();

// One of the colours above, read when it is needed.
using Colour = QColor (*)();

// Gives the widget's `role` the colour `colour` names, now and after every change between light
// and dark: a colour copied into a palette or a style sheet would keep the old appearance.
void tint(QWidget* widget, QPalette::ColorRole role, Colour colour);
// Runs `restyle` now and after every change between light and dark, for what a widget makes
// from theme colours once (style sheets, pictures).
void follow(QWidget* widget, std::function<void()> restyle);

// Plain state colours for status marks.
QColor good();
QColor warning();
// The warning colour for small text on panels: darkened on light ones so it stays legible.
QColor warningText();

} // namespace Theme

} // namespace velmo::ui
