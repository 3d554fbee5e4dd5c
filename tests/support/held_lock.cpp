/*
 * A forked child takes the flock and sleeps, and the parent learns through a pipe byte whether it
 * worked; ending the child drops the lock.
 */
#include "support/held_lock.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo::test {

HeldLock::HeldLock(const std::filesystem::path& path, int operation) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
        // Only calls that are safe in the child of a threaded process.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        const char held = fd >= 0 && ::flock(fd, operation) == 0 ? 1 : 0;
        (void)!::write(ready[1], &held, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char held = 0;
    // A failed fork leaves child_ at -1, and a child that dies early ends the read with 0: held_
    // stays false both times.
    if (child_ > 0) held_ = ::read(ready[0], &held, 1) == 1 && held == 1;
    ::close(ready[0]);
}

HeldLock::~HeldLock() {
    letGo();
}

void HeldLock::letGo() {
    static_assert(std::atomic<pid_t>::is_always_lock_free);
    // The swap lets only one caller kill and reap the child, whichever thread comes first.
    const pid_t child = std::atomic_ref<pid_t>(child_).exchange(-1);
    if (child <= 0) return;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace velmo::test
