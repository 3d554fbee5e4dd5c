#pragma once

// Disk space held by a hidden file and given back when it is needed most: a recording keeps
// enough for its take file, so a disk that fills all at once (another program writing) still
// leaves room to save the take.
//
// Threads: any; one mutex guards the size.

#include "platform/files/new_file.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace velmo {

class DiskReserve {
public:
    // Creates the file `name` in `folder` (new: never anything already there), holding nothing
    // until grown. Throws VelmoError when it can't be created.
    DiskReserve(const FolderHandle& folder, const std::string& name);
    ~DiskReserve(); // gives the space back
    DiskReserve(const DiskReserve&) = delete;
    DiskReserve& operator=(const DiskReserve&) = delete;

    // Makes the file hold at least `bytes` on disk; false when the disk can't give them (what it
    // holds already stays held). Blocks for the file system: call it off the main thread.
    bool keepAtLeast(std::int64_t bytes);
    // Deletes the file, so its space is free for what comes next.
    void release();
    std::int64_t held() const;

private:
    NewFile file_; // guarded
    mutable std::mutex mutex_;
    std::int64_t held_ = 0; // guarded
    bool released_ = false; // guarded
};

} // namespace velmo
