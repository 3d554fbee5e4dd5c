/*
 * Ties a new folder's lifetime to an object: one handle, opened at construction, serves both the
 * writing and the removal in the destructor.
 */
#include "render/composition/new_take_folder.h"

#include "model/folder_removal.h"
#include "model/velmo_error.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace velmo {

namespace fs = std::filesystem;

namespace {

FolderHandle made(const fs::path& library, const std::string& name) {
    std::error_code ec;
    // A library that already exists leaves ec clear.
    fs::create_directories(library, ec);
    if (ec) throw VelmoError("Couldn't create the folder “%1”: %2.", {name, ec.message()});
    FolderHandle folder = FolderHandle::open(library).newSubfolder(name);
    // Throwing here leaves the object unconstructed, so its destructor never runs and a folder
    // already under that name isn't removed.
    if (!folder.valid())
        throw VelmoError("Couldn't create the folder “%1”: %2.", {name, std::strerror(EEXIST)});
    return folder;
}

} // namespace

NewTakeFolder::NewTakeFolder(const fs::path& library, const std::string& name)
    : folder_(made(library, name)) {}

// An adopted folder is also removed unless keep() is called.
NewTakeFolder::NewTakeFolder(FolderHandle folder) : folder_(std::move(folder)) {}

NewTakeFolder::~NewTakeFolder() {
    // Through the folder that was made: whatever was put under its name since isn't ours.
    if (!keep_) removeFolder(folder_);
}

} // namespace velmo
