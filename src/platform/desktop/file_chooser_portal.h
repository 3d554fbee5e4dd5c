#pragma once

// Whether the desktop offers its own file chooser through the XDG desktop portal. Read from the
// installed portal files alone, without asking D-Bus, so it is cheap enough to decide at start
// (before the window toolkit exists) which file dialog to use.
//
// Threads: any.

#include <filesystem>
#include <string>
#include <vector>

namespace velmo {

// True when the portal front end is installed in one of `dataDirs` (its D-Bus service file) and a
// portal back end in `portalsDir` implements the file chooser.
bool portalFileChooserInstalled(const std::filesystem::path& portalsDir,
                                const std::vector<std::filesystem::path>& dataDirs);

// The same for this session: a session bus, $XDG_DESKTOP_PORTAL_DIR (else the system's portal
// folder) and $XDG_DATA_DIRS.
bool desktopOffersPortalFileChooser();

} // namespace velmo
