#include "model/take_lock.h"

#include "model/velmo_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmo {

TakeLock::TakeLock(const std::filesystem::path& folder) : file_(folder / fileName) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0)
        throw VelmoError("Couldn't lock the take folder “%1”: %2.",
                         {folder.filename().string(), std::strerror(errno)});
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw VelmoError("Couldn't lock the take folder “%1”: its “%2” isn't a regular file.",
                         {folder.filename().string(), fileName});
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd_);
        fd_ = -1;
        if (err == EWOULDBLOCK)
            throw VelmoError("The take folder “%1” is in use by another recording.",
                             {folder.filename().string()});
        throw VelmoError("Couldn't lock the take folder “%1”: %2.",
                         {folder.filename().string(), std::strerror(err)});
    }
}

TakeLock::~TakeLock() {
    release();
}

TakeLock::TakeLock(TakeLock&& other) noexcept
    : file_(std::move(other.file_)), fd_(std::exchange(other.fd_, -1)) {}

TakeLock& TakeLock::operator=(TakeLock&& other) noexcept {
    if (this != &other) {
        release();
        file_ = std::move(other.file_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void TakeLock::release() {
    if (fd_ < 0) return;
    // Unlinked while still held, so a checker sees either the held file or none at all.
    ::unlink(file_.c_str());
    ::close(fd_);
    fd_ = -1;
}

bool TakeLock::isHeld(const std::filesystem::path& folder) {
    // Without blocking: a pipe under the lock's name would wait for a writer for ever.
    int fd = ::open((folder / fileName).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // A recorder only ever holds a regular file; anything else there holds nothing.
    struct stat st {};
    bool held = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace velmo
