#pragma once

// Writing a take's document outside a Project handle (the editor encodes on a queue of its own),
// and cleaning up what a killed write left behind.

#include "model/file_stamp.h"
#include "model/folder_handle.h"
#include "model/project_file.h"
#include "model/velmo_error.h"

#include <optional>

namespace velmo {

// Writers of one take lock this file in its folder in turn; it is there only during a save.
inline constexpr const char* kProjectLockFile = ".project.lock";

// Another program (or another handle) saved the take since `expected`; nothing was written.
class TakeChanged : public VelmoError {
public:
    TakeChanged();
};

// Writes project.json atomically in the open take folder, only when it is still the version
// `expected` (any version when nothing is expected); the check and the write are one step for every
// writer that uses this. Every step is taken relative to the folder's descriptor, so the document
// lands in that folder whatever has become of its path; the previous document stays on any
// failure. Returns the stamp of the file written. Throws TakeChanged; throws VelmoError when
// another of this user's programs keeps the take busy for seconds. Blocks that long at most: call
// off the main thread.
std::optional<FileStamp> writeProjectFile(const FolderHandle& folder, const ProjectFile& file,
                                          const std::optional<FileStamp>& expected);

// Removes what a write killed half-way left in a take folder: its temporary file, and its lock
// file when no writer holds it.
void removeStaleProjectWrites(const FolderHandle& folder);

} // namespace velmo
