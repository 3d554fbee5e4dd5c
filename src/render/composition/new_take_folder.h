#pragma once

#include <filesystem>

namespace velmo {

// A take folder made by a long operation: created with its parents, and removed as a whole when
// the operation ends without keep(), so a failure or a cancel never leaves a partial take in the
// library. Errors of the removal are ignored. One owner thread.
class NewTakeFolder {
public:
    // Throws VelmoError with the file system's reason when the folder cannot be made.
    explicit NewTakeFolder(std::filesystem::path folder);
    ~NewTakeFolder();
    NewTakeFolder(const NewTakeFolder&) = delete;
    NewTakeFolder& operator=(const NewTakeFolder&) = delete;

    const std::filesystem::path& path() const { return folder_; }
    void keep() { keep_ = true; }

private:
    std::filesystem::path folder_;
    bool keep_ = false;
};

} // namespace velmo
