#pragma once

#include <filesystem>

namespace velmo {

// Puts a file on the clipboard the way file managers copy one: as a URI list, as GNOME's
// copied-files entry (so pasting in a file manager copies the file) and as its path in text.
// Needs a QGuiApplication. Main thread.
void copyFileToClipboard(const std::filesystem::path& file);

} // namespace velmo
