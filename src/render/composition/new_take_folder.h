#pragma once

#include "model/folder_handle.h"

#include <filesystem>
#include <string>

namespace velmo {

// A take folder made by a long operation, opened as it was made: its files are written relative
// to it, so they land in this folder whatever another user who can write the library puts under
// its name. Removed as a whole when the operation ends without keep(), so a failure or a cancel
// never leaves a partial take in the library. Errors of the removal are ignored. One owner thread.
class NewTakeFolder {
public:
    // Makes `name` new in `library` (made with its parents when missing). Throws VelmoError with
    // the file system's reason when the folder cannot be made.
    NewTakeFolder(const std::filesystem::path& library, const std::string& name);
    // Takes on a folder just made.
    explicit NewTakeFolder(FolderHandle folder);
    ~NewTakeFolder();
    NewTakeFolder(const NewTakeFolder&) = delete;
    NewTakeFolder& operator=(const NewTakeFolder&) = delete;

    // Where the folder was made: for sentences and for the take's identity.
    const std::filesystem::path& path() const { return folder_.path(); }
    const FolderHandle& folder() const { return folder_; }
    void keep() { keep_ = true; }

private:
    FolderHandle folder_;
    bool keep_ = false;
};

} // namespace velmo
