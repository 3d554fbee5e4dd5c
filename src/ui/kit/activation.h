#pragma once

// Brings a top-level window to the front and gives it the keyboard: shown, restored when
// minimised and raised; a window-modal alert or sheet open over it comes to the front above it
// and is the one activated (activating the window beneath would leave the sheet's keys with
// nobody). On X11 the activation is _NET_ACTIVE_WINDOW; with `requestTime`, the X server time
// of the user's request that this answers (a global key's press, a link's arrival), it is asked
// again with that time once the window is on the screen, so a window manager that prevents
// focus stealing grants it though the request reached us outside its windows.
//
// Threads: main thread.

#include <cstdint>

class QWidget;

namespace velmo::ui {

void activate(QWidget& window, std::uint32_t requestTime = 0);

} // namespace velmo::ui
