/*
 * Flushes a file from a worker thread: grew raises written_ and wakes run, which flushes until
 * synced_ has caught up. The destructor joins the worker before the last flush and close, so run
 * never uses a closed descriptor.
 */
#include "platform/ffmpeg/fragment_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmo::ffmpeg {

FragmentSync::FragmentSync(int fd, const FolderHandle& folder) {
    // fdatasync through a descriptor of our own flushes the file whoever wrote it.
    fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    folder.sync();
    if (fd_ >= 0) thread_ = std::thread([this] { run(); });
}

FragmentSync::~FragmentSync() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) {
        ::fdatasync(fd_);
        ::close(fd_);
    }
}

void FragmentSync::grew(std::int64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        if (bytes <= written_) return;
        written_ = bytes;
    }
    wake_.notify_all();
}

void FragmentSync::flushNow() {
    if (fd_ >= 0) ::fdatasync(fd_);
}

void FragmentSync::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || written_ > synced_; });
        if (stopping_) return;
        // Taken before unlocking: growth during the flush leaves written_ above synced_, so the
        // loop flushes again.
        std::int64_t target = written_;
        lock.unlock();
        ::fdatasync(fd_);
        lock.lock();
        synced_ = target;
    }
}

} // namespace velmo::ffmpeg
