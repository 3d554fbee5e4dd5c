#pragma once

#include <filesystem>
#include <functional>

namespace velmo {

// Shows a file or folder in the desktop's file manager, selected where the file manager can do
// that (org.freedesktop.FileManager1), else opens its parent folder with xdg-open. Does not wait
// for the file manager; `failed` runs later on the main thread when no file manager could be
// started (xdg-open missing or ending with an error). Main thread, with a QCoreApplication.
void revealInFileManager(const std::filesystem::path& item, std::function<void()> failed = {});

// Opens a folder itself in the file manager (xdg-open); `failed` as above. Main thread.
void openInFileManager(const std::filesystem::path& folder, std::function<void()> failed = {});

} // namespace velmo
