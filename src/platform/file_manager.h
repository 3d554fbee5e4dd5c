#pragma once

#include <filesystem>

namespace velmo {

// Shows a file or folder in the desktop's file manager, selected where the file manager can do
// that (org.freedesktop.FileManager1), else opens its parent folder with xdg-open. Does not wait
// for the file manager; a failure to start one is not reported. Main thread.
void revealInFileManager(const std::filesystem::path& item);

} // namespace velmo
