#pragma once

// Whether the desktop holds the global shortcuts: what the setup and permissions sheets tell the
// user about Super+Shift+R, P and S rests on this one answer.
//
// Threads: main thread.

#include "platform/capture/setup_checks.h"

#include <functional>

namespace velmo::ui {

// On Wayland: the desktop offers the shortcuts portal, and `refused` (none: never) does not say
// that the desktop turned the shortcuts down, as one without a shortcut service does.
bool desktopHoldsShortcuts(const SetupReport& report, const std::function<bool()>& refused);

} // namespace velmo::ui
