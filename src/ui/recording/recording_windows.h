#pragma once

// How the windows shown while recording sit on an X desktop. The floating panel is a tool
// window that is not activated when shown but takes typing when clicked; the countdown, the
// notch bar and the outline are override-redirect windows that are never focused. Without a
// compositing manager nothing can be translucent: their shapes are cut with masks instead.
//
// Threads: main thread.

#include <QBitmap>
#include <QFont>
#include <QPainterPath>
#include <QSize>

class QWidget;

namespace velmo::ui {

// The font of running times: semibold monospaced digits.
QFont timeFont(int pixels);

// Before the window is first shown.
void makeFloatingPanel(QWidget& window, bool translucent);
void makeOverlay(QWidget& window, bool translucent, bool clickThrough);

// A continuous rounded rectangle filling `size`; with `squareTop` only the bottom corners
// are rounded.
QPainterPath roundedShape(QSizeF size, double radius, bool squareTop = false);
// The pixels of a path, for QWidget::setMask.
QBitmap maskOf(QSize size, const QPainterPath& path);

} // namespace velmo::ui
