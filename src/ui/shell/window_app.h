#pragma once

namespace velmo::ui {

// The window application: the main window on an X11 desktop (or XWayland), for the process's life.
// Returns the exit status; without a display it says how to use the command line instead and
// returns 1.
int runWindowApp(int argc, char** argv);

// The message shown when there is no display to open the window on; on a Wayland desktop it
// names XWayland, which the window runs through.
const char* noDisplayMessage(bool waylandDesktop);

} // namespace velmo::ui
