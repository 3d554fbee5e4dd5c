#pragma once

#include "model/folder_handle.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace velmo::ffmpeg {

// Keeps a growing capture file on disk as it grows: the folder entry is made durable at once,
// and every time the file has grown (a fragment was written) its data is flushed with fdatasync
// on a thread of its own, so a slow disk never holds up the encoder. A crash or power loss then
// loses at most the fragment being written.
class FragmentSync {
public:
    // After the file open as `fd` was created in `folder`. Never throws: a descriptor that can't
    // be duplicated is not synced.
    FragmentSync(int fd, const FolderHandle& folder);
    ~FragmentSync(); // syncs what is left
    FragmentSync(const FragmentSync&) = delete;
    FragmentSync& operator=(const FragmentSync&) = delete;

    // The file now holds `bytes` bytes (written and flushed to the kernel).
    void grew(std::int64_t bytes);
    // Flushes everything written so far and waits for it.
    void flushNow();

private:
    void run();

    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::int64_t written_ = 0; // guarded
    std::int64_t synced_ = 0;  // guarded
    bool stopping_ = false;    // guarded
    std::thread thread_;
};

} // namespace velmo::ffmpeg
