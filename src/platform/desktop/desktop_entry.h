#pragma once

// Registers the window application with the user's desktop: a desktop entry
// ($XDG_DATA_HOME/applications/velmo.desktop) that starts it and opens velmo:// links with
// `velmo --open-url <link>`, made the default handler of those links through xdg-mime.
//
// Threads: any; it touches only files and starts xdg-mime detached.

#include <filesystem>
#include <optional>
#include <string>

namespace velmo {

// The entry's text for `executable`; none when the path can't be written into an Exec line
// safely (quotes, backslashes, dollar signs, backticks or control characters in it).
std::optional<std::string> desktopEntryText(const std::filesystem::path& executable);

// Writes the entry when it is missing or names another executable, then asks xdg-mime (when
// installed) to make it the velmo:// handler. Whether the entry is in place. Never throws.
bool installDesktopEntry(const std::filesystem::path& executable);

} // namespace velmo
