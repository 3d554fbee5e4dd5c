#pragma once

// The hidden files an export writes beside its destination (".velmo-export-<UUID>" with the
// movie's extension) and a voice cleanup in its take folder (".velmo-<UUID>.m4a"). Each is
// created owner-only and locked, and its writer holds the flock until it is done with the file,
// so a clean-up in any process can tell a file that is still written from one that a killed
// writer left behind.

#include "platform/files/new_file.h"

#include <filesystem>
#include <string>

namespace velmo {

class LockedTemporary {
public:
    LockedTemporary() = default;
    // Creates `path`, which must not exist yet, 0600, and locks it within a second. Check held():
    // a failure leaves it unheld and removed, errno saying why (EWOULDBLOCK: another program
    // kept it busy).
    explicit LockedTemporary(const std::filesystem::path& path);
    // The same for `name` in an open folder.
    LockedTemporary(const FolderHandle& folder, const std::string& name);

    bool held() const { return file_.valid(); }
    // The file, to be written through its descriptor.
    const NewFile& file() const { return file_; }

private:
    NewFile file_;
};

// Removes the hidden files of exports and voice cleanups directly inside `folder` that no writer
// holds. Never fails.
void removeStaleExports(const std::filesystem::path& folder);
// The same in the library folder and in every take folder in it (imports and sequences write
// their movies there).
void removeStaleExportsInLibrary(const std::filesystem::path& library);

} // namespace velmo
