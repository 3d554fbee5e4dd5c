#pragma once

// Whether the desktop asks for dark or light windows. First the settings portal
// (org.freedesktop.portal.Settings, "org.freedesktop.appearance" "color-scheme"), whose answer
// and later changes arrive on the main thread; where it has none, the GTK and KDE settings.
//
// Threads: main thread.

#include <functional>
#include <memory>
#include <string>

namespace velmo {

enum class ColourScheme { unknown, light, dark };

// What GTK and KDE settings say: $GTK_THEME, gtk-3.0/settings.ini
// (gtk-application-prefer-dark-theme, gtk-theme-name) and kdeglobals (ColorScheme), given as
// their texts; unknown when none of them says.
ColourScheme schemeOfDesktopFiles(const std::string& gtkThemeVariable, const std::string& gtkIni,
                                  const std::string& kdeGlobals);
// The same, read from the environment and the files under the XDG config folder.
ColourScheme schemeOfDesktopFiles();

class DesktopAppearance {
public:
    virtual ~DesktopAppearance() = default;

    // Listens to the portal on the session bus (or the bus at `busAddress`): `changed` gets its
    // first answer and every change. "No preference" and a missing portal give unknown.
    static std::unique_ptr<DesktopAppearance> follow(std::function<void(ColourScheme)> changed,
                                                     const std::string& busAddress = {});
};

} // namespace velmo
