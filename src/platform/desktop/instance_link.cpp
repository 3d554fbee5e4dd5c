#include "platform/desktop/instance_link.h"

#include "model/lock_file.h"
#include "model/velmo_error.h"
#include "platform/files/paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char kLockFile[] = "instance.lock";
const char kReply[] = "ok\n";
const char kRefusal[] = "no ";
const char kWait[] = "wait\n";
// Clients waiting for an outcome at once; past this the longest waiting one is let go.
constexpr std::size_t kMaxWaiting = 16;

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
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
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
// `limit` bytes before it, or the deadline passes. `another`: a line may follow, which is left
// unread (the answers are short: they are read a byte at a time).
std::optional<std::string> readLine(int fd, std::size_t limit, Clock::time_point deadline,
                                    bool another = false) {
    std::string line;
    char buffer[512];
    const std::size_t chunk = another ? 1 : sizeof buffer;
    for (;;) {
        if (!waitFor(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, chunk, 0);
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

// The answer line for a verdict or an outcome. A sentence is made to travel: a line break or
// other control character becomes a space, and a long one is cut at a character's start.
std::string answerLine(const std::optional<std::string>& failure) {
    if (!failure) return kReply;
    std::string sentence = *failure;
    for (char& c : sentence) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    if (sentence.size() > InstanceLink::kMaxMessage) {
        std::size_t end = InstanceLink::kMaxMessage;
        while (end > 0 && (static_cast<unsigned char>(sentence[end]) & 0xc0) == 0x80)
            --end;
        sentence.resize(end);
    }
    if (sentence.empty()) sentence = "?";
    return kRefusal + sentence + "\n";
}

// A client whose outcome comes later. The outcome may be told on any thread, before or after
// the server said "wait", and after the server is gone.
struct Waiting {
    Waiting(Fd client, std::chrono::milliseconds sendTime)
        : fd(std::move(client)), timeout(sendTime) {}

    // The outcome: sent when the client waits for it, else kept for the answer.
    void tell(const std::optional<std::string>& failure) {
        std::lock_guard lock(mutex);
        if (told) return;
        told = true;
        outcome = failure;
        if (waiting) sendLocked(answerLine(failure));
    }
    // The answer now, whatever the handler tells later.
    void finish(const std::string& line) {
        std::lock_guard lock(mutex);
        told = true;
        sendLocked(line);
    }
    // The handler said the outcome comes later: it is sent now when it came already, else the
    // client hears "wait". False when the client doesn't wait.
    bool answer() {
        std::lock_guard lock(mutex);
        if (told) {
            sendLocked(answerLine(outcome));
            return false;
        }
        deadline = Clock::now() + InstanceLink::kOutcomeTimeout;
        waiting = fd && writeAll(fd.get(), kWait, Clock::now() + timeout);
        if (!waiting) fd.reset();
        return waiting;
    }
    // Lets the client go without an outcome, at the deadline or once the server ends.
    void end() {
        std::lock_guard lock(mutex);
        told = true;
        fd.reset();
    }
    // Sends the last line and closes.
    void sendLocked(const std::string& line) {
        if (fd) writeAll(fd.get(), line, Clock::now() + timeout);
        fd.reset();
    }
    bool over(Clock::time_point now) {
        std::lock_guard lock(mutex);
        return !fd || now >= deadline;
    }
    // Whether the client is still there: it sends nothing after its line, so its end closing is
    // all that can come.
    bool present() {
        std::lock_guard lock(mutex);
        if (!fd) return false;
        pollfd p{fd.get(), POLLRDHUP, 0};
        const int n = ::poll(&p, 1, 0);
        return n == 0 || (n > 0 && !(p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)));
    }

    std::mutex mutex; // guards all below
    Fd fd;
    const std::chrono::milliseconds timeout;
    bool waiting = false;
    bool told = false;
    std::optional<std::string> outcome;
    Clock::time_point deadline;
};

// "-<number>" or "-<host>_<number>" of an X display name ([protocol/][host]:number[.screen]),
// without its screen (":0.1" and ":0" are one display); nothing for none. Every name that reaches
// the local server through its socket (":1", "unix:1", "unix/:1", "unix/host:1") is "-1", so one
// display gets one folder. A name over TCP keeps its host, and "localhost:1" stays apart too: it
// may be a display forwarded by ssh, not the local ":1".
std::string displayPart(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return {};
    std::string host = display.substr(0, colon);
    std::string protocol;
    if (const auto slash = host.find('/'); slash != std::string::npos) {
        protocol = host.substr(0, slash);
        host.erase(0, slash + 1);
    }
    if (protocol == "unix" || host == "unix") host.clear();
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    std::string name = host.empty() ? number : host + "_" + number;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    return "-" + name;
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
            const int n = ::poll(fds, 2, untilNextDeadline());
            letGo(false);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[1].revents != 0) break;
            if (fds[0].revents & (POLLERR | POLLNVAL)) break;
            if (n == 0) continue;
            Fd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            if (client) serveOne(std::move(client));
        }
        letGo(true);
    }

    // Milliseconds until the first waiting client's deadline; -1 with none waiting.
    int untilNextDeadline() const {
        if (waiting_.empty()) return -1;
        auto first = Clock::time_point::max();
        for (const auto& w : waiting_) {
            std::lock_guard lock(w->mutex);
            first = std::min(first, w->deadline);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
        return int(std::clamp<std::int64_t>(left.count(), 0, 60000));
    }

    // Drops the clients that got their outcome; those past their deadline (or all) go without.
    void letGo(bool all) {
        const auto now = Clock::now();
        std::erase_if(waiting_, [&](const std::shared_ptr<Waiting>& w) {
            if (!all && !w->over(now)) return false;
            w->end();
            return true;
        });
    }

    void serveOne(Fd client) {
        if (peerUid(client.get()) != peer_) return; // closed unanswered: refused
        const auto deadline = Clock::now() + timeout_;
        const auto message = readLine(client.get(), InstanceLink::kMaxMessage, deadline);
        if (!message || !wellFormed(*message)) return;
        auto waiting = std::make_shared<Waiting>(std::move(client), timeout_);
        InstanceLink::Verdict verdict;
        try {
            verdict = handler_(
                *message,
                [waiting](const std::optional<std::string>& failure) { waiting->tell(failure); },
                [waiting] { return waiting->present(); });
        } catch (...) {
            waiting->end();
            return; // not taken: no answer
        }
        // The handler may take its time; the answer gets a wait of its own.
        if (!verdict.later || verdict.refusal) {
            waiting->finish(answerLine(verdict.refusal));
            return;
        }
        if (!waiting->answer()) return;
        if (waiting_.size() >= kMaxWaiting) {
            waiting_.front()->end();
            waiting_.erase(waiting_.begin());
        }
        waiting_.push_back(std::move(waiting));
    }

    Fd lock_;
    Fd listener_;
    Fd wake_;
    fs::path socket_;
    InstanceLink::Handler handler_;
    uid_t peer_;
    std::chrono::milliseconds timeout_;
    std::vector<std::shared_ptr<Waiting>> waiting_; // the server thread's own
    std::thread thread_;
};

} // namespace

fs::path InstanceLink::defaultFolder() {
    // One instance per user on each X display: a velmo started on another display (a second
    // seat, a remote or nested desktop) shares the runtime folder, and handed over to the
    // instance there it would bring back a window the user can't see.
    const char* display = std::getenv("DISPLAY");
    return folderFor(paths::runtimeDir(), display ? display : "");
}

void InstanceLink::prepare(const fs::path& folder) {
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

fs::path InstanceLink::folderFor(const fs::path& runtime, const std::string& display) {
    return runtime / ("velmo" + displayPart(display));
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

namespace {

// What one answer line says; none when it is no answer at all.
std::optional<InstanceLink::Answer> answerOf(const std::string& line) {
    if (line + "\n" == kReply) return InstanceLink::Answer{true, std::nullopt};
    if (line.starts_with(kRefusal) && wellFormed(line.substr(sizeof kRefusal - 1)))
        return InstanceLink::Answer{true, line.substr(sizeof kRefusal - 1)};
    return std::nullopt;
}

} // namespace

InstanceLink::Answer InstanceLink::ask(const std::string& message, const fs::path& folder,
                                       bool outcome) {
    if (!wellFormed(message)) return {};
    const auto addr = address(socketPath(folder));
    if (!addr) return {};
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return {};
    const auto deadline = Clock::now() + kTimeout;
    // A local socket whose backlog is full refuses at once instead of queueing: a burst of
    // senders to a busy instance waits a while for room.
    while (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
        if ((errno != EAGAIN && errno != EINTR) || Clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (peerUid(fd.get()) != ::geteuid()) return {};
    if (!writeAll(fd.get(), message + "\n", deadline)) return {};
    // A sender of an outcome waits as long for a busy server to take the message: the whole
    // wait is about how it went, and one that stops waiting leaves the message unrun.
    const auto sent = Clock::now();
    const auto end = sent + kOutcomeTimeout + kTimeout;
    // The line may come with the outcome's line behind it: they are read one at a time.
    const auto reply = readLine(fd.get(), kMaxMessage + 8,
                                outcome ? sent + kOutcomeTimeout : sent + kAnswerTimeout, true);
    if (!reply) return {};
    if (*reply + "\n" != kWait) return answerOf(*reply).value_or(Answer{});
    if (!outcome) return {true, std::nullopt};
    // The server's own wait for the outcome runs out first: it then closes, and we hear it.
    const auto later = readLine(fd.get(), kMaxMessage + 8, end);
    const auto told = later ? answerOf(*later) : std::nullopt;
    return told.value_or(Answer{true, std::nullopt, true});
}

bool InstanceLink::held(const fs::path& folder) {
    Fd lock(::open((folder / kLockFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!lock) return false;
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) return false; // released with the Fd
    return errno == EWOULDBLOCK;
}

std::unique_ptr<InstanceLink::Server> InstanceLink::listen(Handler handler, const fs::path& folder,
                                                           Options options) {
    prepare(folder);
    const fs::path lockPath = folder / kLockFile;
    // A lock file only this user can open, made exclusively: nobody else can hold it.
    Fd at(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!at) throw VelmoError("Couldn't open “%1”: %2.", {folder.string(), reason(errno)});
    const OpenedLockFile opened = openLockFile(at.get(), kLockFile);
    if (opened.problem == LockFileProblem::failed)
        throw VelmoError("Couldn't open “%1”: %2.", {lockPath.string(), reason(opened.error)});
    if (opened.problem != LockFileProblem::none)
        throw VelmoError("Couldn't lock “%1”: it isn't a file of yours.", {lockPath.string()});
    Fd lock(opened.fd);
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
        ::chmod(socket.c_str(), 0600) != 0 || ::listen(listener.get(), SOMAXCONN) != 0)
        throw VelmoError("Couldn't listen on “%1”: %2.", {socket.string(), reason(errno)});
    return std::make_unique<SocketServer>(std::move(lock), std::move(listener), socket,
                                          std::move(handler), options.peer.value_or(::geteuid()),
                                          options.timeout);
}

} // namespace velmo
