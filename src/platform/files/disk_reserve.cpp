#include "platform/files/disk_reserve.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace velmo {

DiskReserve::DiskReserve(std::filesystem::path file) : file_(std::move(file)) {}

DiskReserve::~DiskReserve() {
    release();
}

bool DiskReserve::keepAtLeast(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    if (released_) return false;
    if (bytes <= held_) return true;
    int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // Allocated blocks, not a sparse length: they count as used until the file goes.
    const bool taken = ::posix_fallocate(fd, 0, off_t(bytes)) == 0;
    ::close(fd);
    if (taken) held_ = bytes;
    return taken;
}

void DiskReserve::release() {
    std::lock_guard lock(mutex_);
    if (released_) return;
    released_ = true;
    held_ = 0;
    std::error_code ec;
    std::filesystem::remove(file_, ec);
}

std::int64_t DiskReserve::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace velmo
