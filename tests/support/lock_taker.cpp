/*
 * A thread accepts one connection at a time on a Unix socket, reads a path ended by a newline, and
 * takes a shared lock on that file if take_ agrees. The answer "k" goes out only after the
 * attempt, so a program that waits for it finds the lock in place.
 */
#include "support/lock_taker.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmo::test {

LockTaker::LockTaker(std::filesystem::path socket,
                     std::function<bool(const std::string& name)> take)
    : socket_(std::move(socket)), take_(std::move(take)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short, so the path stays terminated.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // On failure no thread starts; the destructor copes with whichever descriptors were opened.
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0)
        return;
    thread_ = std::thread([this] { serve(); });
}

LockTaker::~LockTaker() {
    // The byte wakes poll(). The join must come before the closing, since serve() uses these
    // descriptors and adds to held_.
    if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : held_)
        ::close(fd);
    for (int fd : {listener_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
    ::unlink(socket_.c_str());
}

std::string LockTaker::environment() const {
    return "VELMO_TEST_LOCK_SEAM=" + socket_.string();
}

std::vector<std::string> LockTaker::told() const {
    std::lock_guard guard(lock_);
    return told_;
}

std::vector<std::string> LockTaker::locked() const {
    std::lock_guard guard(lock_);
    return locked_;
}

void LockTaker::serve() {
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::string line;
        char c = 0;
        while (::read(client, &c, 1) == 1 && c != '\n')
            line.push_back(c);
        const std::string name = std::filesystem::path(line).filename().string();
        {
            std::lock_guard guard(lock_);
            told_.push_back(name);
        }
        // Runs on the serving thread with lock_ released, so take_ may call told() or locked().
        if (take_(name)) {
            const int fd = ::open(line.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
            // LOCK_NB keeps a lock held elsewhere from stalling the thread. The lock lasts as long
            // as this descriptor, hence held_.
            if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) == 0) {
                std::lock_guard guard(lock_);
                held_.push_back(fd);
                locked_.push_back(name);
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        (void)!::write(client, "k", 1);
        ::close(client);
    }
}

} // namespace velmo::test
