#include "model/lock_file.h"

#include "model/flag.h"
#include "model/open_beneath.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo {

namespace {

std::mutex hookLock; // guards madeHook
LockFileMadeHook madeHook;

// A lock file only this user can ever have opened: ours, regular, one name, no access for others.
bool isOwnLockFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
           (st.st_mode & 077) == 0;
}

} // namespace

OpenedLockFile openLockFile(int folder, const std::string& name) {
    OpenedLockFile out;
    // A few rounds: another of our programs may make or remove the file at the same moment.
    for (int round = 0; round < 8; ++round) {
        int fd = openBeneath(folder, name,
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd >= 0) {
            lockFileMade(folder, name);
            out.fd = fd;
            return out;
        }
        if (errno != EEXIST) {
            out.problem = errno == EISDIR ? LockFileProblem::folder : LockFileProblem::failed;
            out.error = errno;
            return out;
        }
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue; // removed meanwhile
            out.problem = LockFileProblem::failed;
            out.error = errno;
            return out;
        }
        if (S_ISDIR(st.st_mode)) {
            out.problem = LockFileProblem::folder;
            return out;
        }
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
            // Another user's, a link or a pipe: never used, and left for the user to look at.
            out.problem = LockFileProblem::notOurs;
            return out;
        }
        if (isOwnLockFile(st)) {
            fd = openBeneath(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat opened {};
            if (fd >= 0 && ::fstat(fd, &opened) == 0 && isOwnLockFile(opened) &&
                opened.st_ino == st.st_ino && opened.st_dev == st.st_dev) {
                out.fd = fd;
                return out;
            }
            if (fd >= 0) ::close(fd);
            continue; // replaced meanwhile
        }
        // Ours, but others could have opened it while it was open to them: made anew.
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            out.problem = LockFileProblem::failed;
            out.error = errno;
            return out;
        }
    }
    out.problem = LockFileProblem::failed;
    out.error = EBUSY;
    return out;
}

bool lockWithin(int fd, int operation, std::chrono::milliseconds bound, const Flag* cancelled) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline || (cancelled && cancelled->on())) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void setLockFileMadeHook(LockFileMadeHook hook) {
    std::lock_guard lock(hookLock);
    madeHook = std::move(hook);
}

void lockFileMade(int folder, const std::string& name) {
    LockFileMadeHook hook;
    {
        std::lock_guard lock(hookLock);
        hook = madeHook;
    }
    if (hook) hook(folder, name);
}

} // namespace velmo
