#pragma once

// The picture file of the desktop background, read from the desktop's own settings: GSettings
// for GNOME, Cinnamon and MATE (the schema is looked up before it is read, so a missing one is
// no failure), the Plasma desktop's configuration for KDE, and xfconf's file for XFCE. The
// current desktop (XDG_CURRENT_DESKTOP) is asked first, then the others.
//
// Threads: any; no shared state.

#include <filesystem>
#include <optional>
#include <string>

namespace velmo {

// The file, when some desktop names one that exists; nothing otherwise.
std::optional<std::filesystem::path> desktopPicture();

namespace desktop_picture {
// The picture named in a Plasma "appletsrc" text (the first Image= of an image wallpaper).
std::optional<std::string> fromPlasma(const std::string& appletsrc);
// The picture named in xfconf's xfce4-desktop.xml text (the first "last-image" property).
std::optional<std::string> fromXfconf(const std::string& xml);
// A file URI ("file:///a%20b.png") or a plain path, as a path; nothing for other URIs.
std::optional<std::filesystem::path> localPath(const std::string& uriOrPath);
} // namespace desktop_picture

} // namespace velmo
