/*
 * Decides from the setup report, asking the optional callback only when both flags hold.
 */
#include "ui/recording/desktop_shortcuts.h"

namespace velmo::ui {

bool desktopHoldsShortcuts(const SetupReport& report, const std::function<bool()>& refused) {
    return report.wayland && report.desktopShortcuts && !(refused && refused());
}

} // namespace velmo::ui
