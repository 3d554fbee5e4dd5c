#pragma once

// Windows open where the user left them: the place of each top-level window is kept in the
// settings under "velmo.windowFrame.<name>" ([x, y, width, height, maximised]: the top left of
// its frame, title bar included, and the size of its content) when it hides or the program
// quits, and applied when it is made again: exactly as kept while it lies inside the available
// area of its screen. Otherwise no window opens larger than that area, less room for a title
// bar, nor outside it, and a size cut to fit is not kept over the one the user chose; a window
// with no kept place opens centred on its parent, or on the screen.
//
// Threads: main thread.

#include <QRect>
#include <string>

class QWidget;

namespace velmo {
class Settings;
}

namespace velmo::ui {

// `frame` cut to the size of `available`, then moved inside it.
QRect fitInside(QRect frame, const QRect& available);

// Applies the kept frame (or centres the window) and keeps it up to date from now on.
void keepWindowPlace(QWidget& window, Settings& settings, const std::string& name,
                     QWidget* parent = nullptr);

} // namespace velmo::ui
