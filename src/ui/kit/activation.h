#pragma once

// Brings a top-level window to the front and gives it the keyboard: shown, restored when
// minimised, raised, and activated (on X11 through _NET_ACTIVE_WINDOW, which the window
// manager honours for the application's own request). A window-modal alert or sheet of the
// window comes to the front above it and takes the keyboard.
//
// Threads: main thread.

class QWidget;

namespace velmo::ui {

void activate(QWidget& window);

} // namespace velmo::ui
