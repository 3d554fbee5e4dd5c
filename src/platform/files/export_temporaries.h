#pragma once

// The hidden files an export writes beside its destination (".velmo-export-<UUID>" with the
// movie's extension). Each is created locked and its writer holds the flock until it is done
// with the file, so a clean-up in any process can tell a file that an export still writes from
// one that a killed export left behind.

#include "platform/files/new_file.h"

#include <filesystem>
#include <string>

namespace velmo {

class LockedTemporary {
public:
    LockedTemporary() = default;
    // Creates `path`, which must not exist yet, and locks it. Check held(): a failure leaves it
    // unheld, errno saying why.
    explicit LockedTemporary(const std::filesystem::path& path);
    // The same for `name` in an open folder.
    LockedTemporary(const FolderHandle& folder, const std::string& name);

    bool held() const { return file_.valid(); }
    // The file, to be written through its descriptor.
    const NewFile& file() const { return file_; }

private:
    NewFile file_;
};

// Removes the export files directly inside `folder` that no writer holds. Never fails.
void removeStaleExports(const std::filesystem::path& folder);
// The same in the library folder and in every take folder in it (imports and sequences write
// their movies there).
void removeStaleExportsInLibrary(const std::filesystem::path& library);

} // namespace velmo
