#pragma once

// Writing a take's document outside a Project handle (the editor encodes on a queue of its own),
// and cleaning up what a killed write left behind.

#include "model/file_stamp.h"
#include "model/folder_handle.h"
#include "model/project_file.h"
#include "model/velmo_error.h"

#include <filesystem>
#include <optional>

namespace velmo {

// Writers of one take lock this file in its folder in turn; it is there only during a save.
inline constexpr const char* kProjectLockFile = ".project.lock";

// Writes folder/project.json atomically; the previous document stays on any failure.
void writeProjectFile(const std::filesystem::path& folder, const ProjectFile& file);

// Another program (or another handle) saved the take since `expected`; nothing was written.
class TakeChanged : public VelmoError {
public:
    TakeChanged();
};

// The same, only when project.json is still the version `expected` (any version when nothing is
// expected); the check and the write are one step for every writer that uses this. Returns the
// stamp of the file written. Throws TakeChanged; throws VelmoError when another of this user's
// programs keeps the take busy for seconds. Blocks that long at most: call off the main thread.
std::optional<FileStamp> writeProjectFile(const std::filesystem::path& folder,
                                          const ProjectFile& file,
                                          const std::optional<FileStamp>& expected);
// The same in a folder already open: every step is taken relative to its descriptor, so the
// document lands in that folder whatever has become of its path.
std::optional<FileStamp> writeProjectFile(const FolderHandle& folder, const ProjectFile& file,
                                          const std::optional<FileStamp>& expected);

// Removes what a write killed half-way left in a take folder: its temporary file, and its lock
// file when no writer holds it.
void removeStaleProjectWrites(const FolderHandle& folder);

} // namespace velmo
