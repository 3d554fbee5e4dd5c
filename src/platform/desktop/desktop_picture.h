#pragma once

// The picture file of the desktop background, read from the settings of the desktop that runs
// (XDG_CURRENT_DESKTOP): GSettings for GNOME, Cinnamon and MATE (the schema is looked up before
// it is read, so a missing one is no failure), the Plasma desktop's configuration for KDE, and
// xfconf's file for XFCE. Another desktop's setting is never taken for the running one's; under a
// desktop not known here each is asked, GNOME's last (it is often installed beside another).
//
// Threads: any; no shared state.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// The file the desktop shows. Throws VelmoError saying why when the desktop names none or the
// file it names isn't there.
std::filesystem::path desktopPicture();

namespace desktop_picture {
// The picture named in a Plasma "appletsrc" text (the first Image= of an image wallpaper).
std::optional<std::string> fromPlasma(const std::string& appletsrc);
// The picture named in xfconf's xfce4-desktop.xml text (the first "last-image" property).
std::optional<std::string> fromXfconf(const std::string& xml);
// The desktops whose settings are read, in order, under the XDG_CURRENT_DESKTOP `running`.
std::vector<std::string> desktopsToRead(const std::string& running);
// A file URI ("file:///a%20b.png") or a plain path, as a path; nothing for other URIs.
std::optional<std::filesystem::path> localPath(const std::string& uriOrPath);
} // namespace desktop_picture

} // namespace velmo
