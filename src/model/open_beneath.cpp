#include "model/open_beneath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

std::atomic<bool> walkForced{false};
// Set once the kernel said it has no openat2: every later open walks.
std::atomic<bool> noOpenat2{false};

// The test hook: hookSet keeps the lock off every open when no test set one.
std::atomic<bool> hookSet{false};
std::mutex hookMutex;
std::shared_ptr<const beneath_testing::Hook> hook; // guarded by hookMutex

void callHook(int folder, const std::string& relative) {
    if (!hookSet.load(std::memory_order_acquire)) return;
    std::shared_ptr<const beneath_testing::Hook> current;
    {
        const std::lock_guard lock(hookMutex);
        current = hook;
    }
    if (current && *current) (*current)(folder, relative);
}

// The steps of `relative`, or empty when one is refused: an absolute name, "..", an empty step
// ("a//b", a trailing "/").
std::vector<std::string> steps(const std::string& relative) {
    std::vector<std::string> parts;
    if (relative.empty() || relative.front() == '/') return {};
    std::string::size_type start = 0;
    while (true) {
        const auto end = relative.find('/', start);
        std::string part = relative.substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "..") return {};
        parts.push_back(std::move(part));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

int walk(int folder, const std::vector<std::string>& parts, int flags, mode_t mode) {
    int at = folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next =
            ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        // A link there says ENOTDIR; openat2 says ELOOP, and so does the walk.
        struct stat st {};
        if (next < 0 && error == ENOTDIR &&
            ::fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            error = ELOOP;
        if (at != folder) ::close(at);
        if (next < 0) {
            errno = error;
            return -1;
        }
        at = next;
    }
    const int fd = ::openat(at, parts.back().c_str(), flags | O_NOFOLLOW, mode);
    const int error = errno;
    if (at != folder) ::close(at);
    errno = error;
    return fd;
}

} // namespace

int openBeneath(int folder, const std::string& relative, int flags, mode_t mode) {
    callHook(folder, relative);
    const std::vector<std::string> parts = steps(relative);
    if (parts.empty()) {
        errno = EXDEV;
        return -1;
    }
    flags |= O_CLOEXEC;
    // The kernel refuses a mode with flags that create nothing.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    if (!creates) mode = 0;
    if (!walkForced.load(std::memory_order_relaxed) && !noOpenat2.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = mode;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
        // EAGAIN: a rename raced the lookup; the kernel asks for another try. A few, not for ever.
        long fd = -1;
        for (int attempt = 0; attempt < 8; ++attempt) {
            fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
            if (fd >= 0 || errno != EAGAIN) break;
        }
        if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
        noOpenat2.store(true, std::memory_order_relaxed);
    }
    return walk(folder, parts, flags, mode);
}

BeneathEntry entryBeneath(int folder, const std::string& relative) {
    const int fd = openBeneath(folder, relative, O_PATH | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ELOOP || errno == EXDEV) return BeneathEntry::link;
        return errno == ENOENT || errno == ENOTDIR ? BeneathEntry::missing : BeneathEntry::other;
    }
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!known) return BeneathEntry::other;
    if (S_ISLNK(st.st_mode)) return BeneathEntry::link;
    if (S_ISREG(st.st_mode)) return BeneathEntry::regularFile;
    return S_ISDIR(st.st_mode) ? BeneathEntry::folder : BeneathEntry::other;
}

namespace beneath_testing {

void setHook(Hook next) {
    const std::lock_guard lock(hookMutex);
    hook = next ? std::make_shared<const Hook>(std::move(next)) : nullptr;
    hookSet.store(hook != nullptr, std::memory_order_release);
}

void forceWalk(bool walk) {
    walkForced.store(walk, std::memory_order_relaxed);
}

} // namespace beneath_testing

} // namespace velmo
