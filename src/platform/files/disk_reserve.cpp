#include "platform/files/disk_reserve.h"

#include <fcntl.h>
#include <unistd.h>

namespace velmo {

DiskReserve::DiskReserve(const FolderHandle& folder, const std::string& name)
    : file_(NewFile::create(folder, name, 0600)) {}

DiskReserve::~DiskReserve() {
    release();
}

bool DiskReserve::keepAtLeast(std::int64_t bytes) {
    std::lock_guard lock(mutex_);
    if (released_) return false;
    if (bytes <= held_) return true;
    // Allocated blocks, not a sparse length: they count as used until the file goes.
    if (::posix_fallocate(file_.fd(), 0, off_t(bytes)) != 0) return false;
    held_ = bytes;
    return true;
}

void DiskReserve::release() {
    std::lock_guard lock(mutex_);
    if (released_) return;
    released_ = true;
    held_ = 0;
    // Emptied first: the space comes back even when another user renamed the file (failing
    // that, its blocks still go with its last name).
    [[maybe_unused]] const int emptied = ::ftruncate(file_.fd(), 0);
    file_.removeName();
    file_.close();
}

std::int64_t DiskReserve::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace velmo
