#pragma once

#include <filesystem>

namespace velmo {

// Shows a file or folder in the desktop's file manager, selected where the file manager can do
// that (org.freedesktop.FileManager1), else opens its parent folder with xdg-open. Does not wait
// for the file manager; a failure to start one is not reported. Main thread.
void revealInFileManager(const std::filesystem::path& item);

// Opens a folder itself in the file manager (xdg-open). A failure is not reported. Main thread.
void openInFileManager(const std::filesystem::path& folder);

// Moves a file or folder to the user's Trash (the freedesktop Trash under the data home, with
// its .trashinfo). False when it could not be moved; the item then stays where it was.
bool moveToTrash(const std::filesystem::path& item);

} // namespace velmo
