/*
 * Starts programs with fork and execve, follows them with waitpid and collects what they print. A
 * ChildProcess owns one child: running() is the only place that reaps it and stores its status,
 * and wait() and stop() both go through running(). runCapturing and startAndAwaitLine build on
 * that class, the first with a temporary log file, the second with a pipe the child inherits.
 */
#include "support/child_process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmo::test {

bool processRuns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    // The state follows the command's name in parentheses, which may itself hold ") ".
    const auto close = stat.rfind(')');
    // A process that is gone has no stat file, so the string is empty and the answer is false. Z
    // marks one that has ended but is not yet reaped.
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

namespace {

// A child killed by SIGKILL, signal 9, gives 137, as in a shell.
int decodeStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
            const std::vector<int>& keepFds) {
    if (argv.empty()) throw std::invalid_argument("empty argument list");
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        auto name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // An inherited entry is dropped when the caller gives the same name, so the child never
        // sees both values.
        for (const auto& extra : env)
            if (extra.substr(0, extra.find('=')) == name) replaced = true;
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    // These point into argv and environment, so neither may change from here until execve.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Said by a child that could not start, so its status 127 comes with the reason.
    const std::string failed = "cannot start " + argv[0] + ": ";
    // Read before the fork, so the child can compare it with its own parent.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::setpgid(0, 0);
        // A test process that dies without its destructors takes its daemons with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then the signal would never come.
        // A changed parent id shows this.
        if (::getppid() != parent) ::_exit(127);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(outFd, 1);
        ::dup2(outFd, 2);
        // Without this the child would hold on to the test's files and pipes, and a reader of such
        // a pipe would never see its end.
        for (int fd = 3; fd < 1024; ++fd) {
            bool keep = false;
            for (int k : keepFds)
                keep = keep || k == fd;
            if (!keep) ::close(fd);
        }
        ::execve(args[0], args.data(), envp.data());
        // Reached only when execve failed. After a fork only simple calls are safe if the test has
        // other threads, so the message uses a fixed system string and plain writes; 13 is the
        // length of the fallback text.
        const char* why = ::strerrordesc_np(errno);
        [[maybe_unused]] auto n = ::write(1, failed.data(), failed.size());
        n = ::write(1, why ? why : "unknown error", why ? std::strlen(why) : 13);
        n = ::write(1, "\n", 1);
        ::_exit(127);
    }
    return pid;
}

// execve does not search PATH, so that is done here, with the test's own PATH. A name that is not
// found is kept, and the child then reports the failure and ends with 127.
std::string resolveProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    auto found = findProgram(name);
    return found ? found->string() : name;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    auto args = argv;
    args[0] = resolveProgram(args[0]);
    int out = options.log.empty() ? ::open("/dev/null", O_WRONLY)
                                  : ::open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0) throw std::runtime_error("cannot open the log of " + argv[0]);
    // The child has its own copy of the log descriptor after the fork, so this one is closed
    // whether or not the start worked.
    try {
        pid_ = spawn(args, options.env, out, options.keepFds);
    } catch (...) {
        ::close(out);
        throw;
    }
    ::close(out);
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::running() {
    // Once reaped, the process id may belong to another process, so a stored status ends the
    // matter without a further waitpid.
    if (status_ || pid_ <= 0) return false;
    int raw = 0;
    pid_t r = ::waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) status_ = decodeStatus(raw);
    return !status_;
}

// Checks the child before the clock, so even a zero timeout notices one that has already ended.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

void ChildProcess::stop() {
    // A child that has been reaped gets no signal, so calling stop() again does nothing.
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    // Tests whether there is a status at all, so an exit status of 0 counts as ended too.
    if (wait(std::chrono::seconds(2))) return;
    ::kill(pid_, SIGKILL);
    // This wait also reaps the killed child, which would otherwise stay behind as a zombie.
    wait(std::chrono::seconds(5));
}

RunResult runCapturing(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       std::chrono::milliseconds timeout) {
    RunResult result;
    char name[] = "/tmp/velmo-run-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return result;
    ::close(fd);
    {
        // Output goes to a file, so a child that prints a lot never blocks on a full pipe. The
        // inner block ends the child, after a timeout as well, before the file is read.
        ChildProcess child(argv, {env, name, {}});
        auto status = child.wait(timeout);
        result.status = status ? *status : -1;
    }
    std::ifstream in(name, std::ios::binary);
    result.output.assign(std::istreambuf_iterator<char>(in), {});
    ::unlink(name);
    return result;
}

std::optional<std::string> startAndAwaitLine(std::unique_ptr<ChildProcess>& process,
                                             std::vector<std::string> argv,
                                             ChildProcess::Options options,
                                             std::chrono::milliseconds limit) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    for (auto& arg : argv)
        if (auto at = arg.find("{fd}"); at != std::string::npos)
            arg.replace(at, 4, std::to_string(fds[1]));
    // Without this the child would close the very descriptor its arguments name.
    options.keepFds.push_back(fds[1]);
    try {
        process = std::make_unique<ChildProcess>(argv, options);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    std::string line;
    auto until = std::chrono::steady_clock::now() + limit;
    while (line.empty() || line.back() != '\n') {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fds[0], POLLIN, 0};
        if (left <= 0) break;
        int ready = ::poll(&p, 1, static_cast<int>(left));
        // After an interrupting signal the loop works out the remaining time afresh, so the limit
        // still holds.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char buffer[256];
        auto n = ::read(fds[0], buffer, sizeof buffer);
        // This process has closed its own writing end by now, so 0 bytes means that the server
        // closed its end or died.
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    // The process stays with the caller even when there is no line, and may still be running.
    if (line.empty() || line.back() != '\n') return std::nullopt;
    line.pop_back();
    return line;
}

} // namespace velmo::test
