#include "platform/ffmpeg/fragment_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmo::ffmpeg {

void syncFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

FragmentSync::FragmentSync(const std::filesystem::path& file) {
    // fdatasync through a descriptor of our own flushes the file whoever wrote it.
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    syncFolder(file.parent_path());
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
        std::int64_t target = written_;
        lock.unlock();
        ::fdatasync(fd_);
        lock.lock();
        synced_ = target;
    }
}

} // namespace velmo::ffmpeg
