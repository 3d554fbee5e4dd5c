#pragma once

#include "model/folder_handle.h"

#include <filesystem>
#include <string>

namespace velmo {

// Moves a finished file into place without ever replacing what is there, even when another
// process creates the same name at the same moment: an atomic no-replace rename, or a hard link
// plus unlink on file systems that lack it; then syncs the folder. Returns false when the name is
// taken; throws VelmoError for any other failure (the source stays where it was unless only the
// folder's sync failed).
bool moveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves a finished file over the destination in one step (replacing a file already there), then
// syncs the folder. Throws VelmoError when either fails.
void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The same for two names in an open folder, relative to its descriptor, so the folder's path
// can't be swapped in between.
bool moveWithoutReplacing(const FolderHandle& folder, const std::string& from,
                          const std::string& to);
void moveReplacing(const FolderHandle& folder, const std::string& from, const std::string& to);
// The same from one open folder to another (on the same file system).
void moveReplacing(const FolderHandle& fromFolder, const std::string& from,
                   const FolderHandle& toFolder, const std::string& to);

} // namespace velmo
