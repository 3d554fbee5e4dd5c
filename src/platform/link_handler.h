#pragma once

// The desktop's handler for velmo:// links: a .desktop file in the user's applications folder
// that runs this program with --open-url, made the default for x-scheme-handler/velmo with
// xdg-mime. Blocks briefly on xdg-mime: main thread, on a user's action.

#include <filesystem>

namespace velmo {

// Whether the desktop already has a handler for velmo:// links.
bool linkHandlerRegistered();

// Registers `executable` as the handler for the user. False when it could not be written or
// xdg-mime is missing or failed.
bool registerLinkHandler(const std::filesystem::path& executable);

} // namespace velmo
