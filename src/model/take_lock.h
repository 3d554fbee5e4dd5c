#pragma once

// The recorder holds this lock on its take folder for as long as it writes into it, so that
// interrupted-take recovery (in this or another process) never touches a recording in progress.
// The lock is an flock on a small file inside the folder; the kernel drops it when the process
// dies, which is exactly when the folder becomes an interrupted take. Take it on the new folder
// before the first movie is written there, and let it go only after project.json is saved.

#include "model/folder_handle.h"

#include <filesystem>

namespace velmo {

class TakeLock {
public:
    // Takes the lock; throws VelmoError when the folder can't hold it or another holder has it.
    explicit TakeLock(const std::filesystem::path& folder);
    // The same in a folder already open, relative to its descriptor.
    explicit TakeLock(FolderHandle folder);
    ~TakeLock();
    TakeLock(TakeLock&& other) noexcept;
    TakeLock& operator=(TakeLock&& other) noexcept;
    TakeLock(const TakeLock&) = delete;
    TakeLock& operator=(const TakeLock&) = delete;

    // Whether some holder, in any process, has the folder's lock now.
    static bool isHeld(const std::filesystem::path& folder);
    static bool isHeld(const FolderHandle& folder);

    static constexpr const char* fileName = ".recording.lock";

private:
    static bool isHeld(int at, const char* name);
    void release();

    FolderHandle folder_;
    int fd_ = -1;
};

} // namespace velmo
