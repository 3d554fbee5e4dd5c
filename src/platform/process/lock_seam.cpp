/*
 * Registers a hook that reports new lock files over a Unix socket and holds the caller until a
 * reply or timeout. install() captures the socket path once, and tell() opens a fresh connection
 * per file, so calls share no state. A failed step just ends the report.
 */
#include "platform/process/lock_seam.h"

#include "model/lock_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmo::lockSeam {

namespace {

constexpr int kAnswerMs = 10000;

// The path of `name` in the open folder, as this process sees it.
std::string pathOf(int folder, const std::string& name) {
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    // readlink() adds no terminating zero, so the returned length bounds the string.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return name;
    return std::string(target, std::size_t(n)) + "/" + name;
}

void tell(const std::string& socketPath, int folder, const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const std::string line = pathOf(folder, name) + "\n";
    // MSG_NOSIGNAL turns a listener that has hung up into a failed send instead of a SIGPIPE.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
        pollfd wait{fd, POLLIN, 0};
        char answer = 0;
        // A hang-up also makes poll() return 1, so a listener that closes without answering ends
        // the wait early.
        if (::poll(&wait, 1, kAnswerMs) == 1) (void)!::read(fd, &answer, 1);
    }
    ::close(fd);
}

} // namespace

void install() {
    const char* socket = std::getenv("VELMO_TEST_LOCK_SEAM");
    if (!socket || !*socket) return;
    setLockFileMadeHook([path = std::string(socket)](int folder, const std::string& name) {
        // The socket calls may change errno; code running after the hook sees the earlier value.
        const int saved = errno;
        tell(path, folder, name);
        errno = saved;
    });
}

} // namespace velmo::lockSeam
