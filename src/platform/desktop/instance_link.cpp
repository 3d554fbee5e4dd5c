#include "platform/desktop/instance_link.h"

#include "model/velmo_error.h"
#include "platform/files/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace velmo {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kReply[] = "ok\n";
const char kRefusal[] = "no ";

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

std::string reason(int error) {
    return std::generic_category().message(error);
}

std::optional<sockaddr_un> address(const fs::path& socket) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

std::optional<uid_t> peerUid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left.count()));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool writeAll(int fd, std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
        if (!waitFor(fd, POLLOUT, deadline)) return false;
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        text.remove_prefix(std::size_t(n));
    }
    return true;
}

// Reads up to and including the first "\n"; none when the peer closes first, sends more than
// `limit` bytes before it, or the deadline passes.
std::optional<std::string> readLine(int fd, std::size_t limit, Clock::time_point deadline) {
    std::string line;
    char buffer[512];
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return std::nullopt;
        line.append(buffer, std::size_t(n));
        const auto end = line.find('\n');
        if (end != std::string::npos) {
            // Anything after the line feed breaks the one-message rule.
            if (end + 1 != line.size() || end > limit) return std::nullopt;
            line.pop_back();
            return line;
        }
        if (line.size() > limit) return std::nullopt;
    }
}

bool wellFormed(const std::string& message) {
    return !message.empty() && message.size() <= InstanceLink::kMaxMessage &&
           std::none_of(message.begin(), message.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return u < 0x20 || u == 0x7f;
           });
}

// Makes the folder when missing; it must be a real folder of ours, and only ours.
void prepareFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw VelmoError("Couldn't create “%1”: %2.", {folder.string(), reason(errno)});
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw VelmoError("“%1” isn't a folder of this user.", {folder.string()});
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        throw VelmoError("Couldn't protect “%1”: %2.", {folder.string(), reason(errno)});
}

class SocketServer final : public InstanceLink::Server {
public:
    SocketServer(Fd lock, Fd listener, fs::path socket, InstanceLink::Handler handler, uid_t peer,
                 std::chrono::milliseconds timeout)
        : lock_(std::move(lock)), listener_(std::move(listener)), wake_(::eventfd(0, EFD_CLOEXEC)),
          socket_(std::move(socket)), handler_(std::move(handler)), peer_(peer), timeout_(timeout) {
        if (!wake_) throw VelmoError("Couldn't listen for other instances: %1.", {reason(errno)});
        thread_ = std::thread([this] { serve(); });
    }
    ~SocketServer() override {
        const std::uint64_t one = 1;
        if (::write(wake_.get(), &one, sizeof one) < 0) {
            // The thread also ends when the listener is gone; nothing else to do.
        }
        thread_.join();
        ::unlink(socket_.c_str());
    }

private:
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            const int n = ::poll(fds, 2, -1);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[1].revents != 0) return;
            if (fds[0].revents & (POLLERR | POLLNVAL)) return;
            Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client) serveOne(client.get());
        }
    }

    void serveOne(int client) {
        if (peerUid(client) != peer_) return; // closed unanswered: refused
        const auto deadline = Clock::now() + timeout_;
        const auto message = readLine(client, InstanceLink::kMaxMessage, deadline);
        if (!message || !wellFormed(*message)) return;
        std::optional<std::string> refusal;
        try {
            refusal = handler_(*message);
        } catch (...) {
            return; // not taken: no answer
        }
        // The handler may take its time; the answer gets a wait of its own.
        const std::string answer =
            refusal && wellFormed(*refusal) ? kRefusal + *refusal + "\n" : std::string(kReply);
        writeAll(client, answer, Clock::now() + timeout_);
    }

    Fd lock_;
    Fd listener_;
    Fd wake_;
    fs::path socket_;
    InstanceLink::Handler handler_;
    uid_t peer_;
    std::chrono::milliseconds timeout_;
    std::thread thread_;
};

} // namespace

fs::path InstanceLink::defaultFolder() {
    return paths::runtimeDir() / "velmo";
}

fs::path InstanceLink::socketPath(const fs::path& folder) {
    return folder / "instance.sock";
}

std::optional<std::string> InstanceLink::linkOf(const std::string& message) {
    const std::string prefix = openMessage("");
    if (!message.starts_with(prefix) || message.size() == prefix.size()) return std::nullopt;
    return message.substr(prefix.size());
}

bool InstanceLink::sendable(const std::string& message) {
    return wellFormed(message);
}

InstanceLink::Answer InstanceLink::ask(const std::string& message, const fs::path& folder) {
    if (!wellFormed(message)) return {};
    const auto addr = address(socketPath(folder));
    if (!addr) return {};
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
        return {};
    if (peerUid(fd.get()) != ::geteuid()) return {};
    const auto deadline = Clock::now() + kTimeout;
    if (!writeAll(fd.get(), message + "\n", deadline)) return {};
    const auto reply = readLine(fd.get(), kMaxMessage + 8, Clock::now() + kAnswerTimeout);
    if (!reply) return {};
    if (*reply + "\n" == kReply) return {true, std::nullopt};
    if (reply->starts_with(kRefusal) && wellFormed(reply->substr(sizeof kRefusal - 1)))
        return {true, reply->substr(sizeof kRefusal - 1)};
    return {};
}

bool InstanceLink::held(const fs::path& folder) {
    Fd lock(::open((folder / "instance.lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!lock) return false;
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return false; // released with the Fd
    return errno == EWOULDBLOCK;
}

std::unique_ptr<InstanceLink::Server> InstanceLink::listen(Handler handler, const fs::path& folder,
                                                           Options options) {
    prepareFolder(folder);
    const fs::path lockPath = folder / "instance.lock";
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) throw VelmoError("Couldn't open “%1”: %2.", {lockPath.string(), reason(errno)});
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return nullptr;
        throw VelmoError("Couldn't lock “%1”: %2.", {lockPath.string(), reason(errno)});
    }

    // Holding the lock, any socket left here is a stale one from an instance that ended.
    const fs::path socket = socketPath(folder);
    const auto addr = address(socket);
    if (!addr) throw VelmoError("The path “%1” is too long for a socket.", {socket.string()});
    ::unlink(socket.c_str());
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(listener.get(), 8) != 0)
        throw VelmoError("Couldn't listen on “%1”: %2.", {socket.string(), reason(errno)});
    return std::make_unique<SocketServer>(std::move(lock), std::move(listener), socket,
                                          std::move(handler), options.peer.value_or(::geteuid()),
                                          options.timeout);
}

} // namespace velmo
