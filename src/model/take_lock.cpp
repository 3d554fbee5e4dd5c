#include "model/take_lock.h"

#include "model/lock_file.h"
#include "model/velmo_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmo {

TakeLock::TakeLock(const std::filesystem::path& folder) : TakeLock(FolderHandle::open(folder)) {}

TakeLock::TakeLock(FolderHandle handle) : folder_(std::move(handle)) {
    const std::string folder = folder_.path().filename().string();
    // Only a file no one else can open: another user's could be held by them for as long as
    // they like.
    const OpenedLockFile opened = openLockFile(folder_.fd(), fileName);
    switch (opened.problem) {
    case LockFileProblem::none:
        break;
    case LockFileProblem::folder:
        throw VelmoError("Couldn't lock the take folder “%1”: its “%2” isn't a regular file.",
                         {folder, fileName});
    case LockFileProblem::notOurs:
        throw VelmoError("Couldn't lock the take folder “%1”: its “%2” isn't a file of yours.",
                         {folder, fileName});
    case LockFileProblem::failed:
        throw VelmoError("Couldn't lock the take folder “%1”: %2.",
                         {folder, std::strerror(opened.error)});
    }
    fd_ = opened.fd;
    // Never waited for: one recording at a time writes a take.
    if (!lockWithin(fd_, LOCK_EX, std::chrono::milliseconds(0))) {
        int err = errno;
        ::close(fd_);
        fd_ = -1;
        if (err == EWOULDBLOCK)
            throw VelmoError("The take folder “%1” is in use by another recording.", {folder});
        throw VelmoError("Couldn't lock the take folder “%1”: %2.", {folder, std::strerror(err)});
    }
}

TakeLock::~TakeLock() {
    release();
}

TakeLock::TakeLock(TakeLock&& other) noexcept
    : folder_(std::move(other.folder_)), fd_(std::exchange(other.fd_, -1)) {}

TakeLock& TakeLock::operator=(TakeLock&& other) noexcept {
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TakeLock::release() {
    if (fd_ < 0) return;
    // Unlinked while still held, so a checker sees either the held file or none at all.
    ::unlinkat(folder_.fd(), fileName, 0);
    ::close(fd_);
    fd_ = -1;
}

bool TakeLock::isHeld(const std::filesystem::path& folder) {
    return isHeld(AT_FDCWD, (folder / fileName).c_str());
}

bool TakeLock::isHeld(const FolderHandle& folder) {
    return isHeld(folder.fd(), fileName);
}

bool TakeLock::isHeld(int at, const char* name) {
    // Without blocking: a pipe under the lock's name would wait for a writer for ever.
    int fd = ::openat(at, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // A recorder only ever holds a regular file of ours; anything else there holds nothing.
    struct stat st {};
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace velmo
