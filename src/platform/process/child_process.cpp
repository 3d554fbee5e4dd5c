#include "platform/process/child_process.h"

#include "model/velmo_error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace velmo {

namespace {

namespace fs = std::filesystem;

// Spawn attributes and file actions, released on every path.
class SpawnSetup {
public:
    // `detached`: a session of its own; `grouped`: a process group of its own.
    explicit SpawnSetup(bool detached, bool grouped = false) {
        ok_ = ::posix_spawnattr_init(&attr_) == 0;
        if (!ok_) return;
        ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        if (!ok_) {
            ::posix_spawnattr_destroy(&attr_);
            return;
        }
        sigset_t all, none;
        // Every bit: sigfillset() leaves out the C library's own two signals, which the spawn
        // would then leave ignored in the child, and after its exec too.
        std::memset(&all, 0xff, sizeof all);
        sigemptyset(&none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (detached) flags |= POSIX_SPAWN_SETSID;
        if (grouped) {
            flags |= POSIX_SPAWN_SETPGROUP;
            ok_ = ok_ && ::posix_spawnattr_setpgroup(&attr_, 0) == 0;
        }
        ok_ = ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
              ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
              ::posix_spawnattr_setflags(&attr_, flags) == 0;
        if (detached)
            for (int fd : {0, 1, 2})
                ok_ = ok_ && ::posix_spawn_file_actions_addopen(
                                 &actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
        ok_ = ok_ && ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0, or the error number of the failed start. Runs `program`, or argv[0] when it is empty.
    int spawn(pid_t& pid, const std::vector<std::string>& argv, char* const* envp,
              const std::string& program = {}) {
        if (!ok_) return ENOMEM;
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        return ::posix_spawn(&pid, program.empty() ? args[0] : program.c_str(), &actions_, &attr_,
                             args.data(), envp);
    }

private:
    bool ok_ = false;
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

// This process's environment with the given entries set; the strings and the pointer list.
struct Environment {
    std::vector<std::string> entries;
    std::vector<char*> pointers;

    explicit Environment(const EnvironmentEntries& set) {
        for (char** e = environ; e && *e; ++e) {
            const std::string_view entry(*e);
            const bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& kv) {
                return entry.size() > kv.first.size() && entry.starts_with(kv.first) &&
                       entry[kv.first.size()] == '=';
            });
            if (!replaced) entries.emplace_back(entry);
        }
        for (const auto& [name, value] : set)
            entries.push_back(name + "=" + value);
        for (auto& e : entries)
            pointers.push_back(e.data());
        pointers.push_back(nullptr);
    }
};

std::string reason(int error) {
    return std::generic_category().message(error);
}

// Waits for the child; once `cancelled` is set, ends its process group first. False when the
// child can no longer be waited for (errno says why).
bool waitForChild(pid_t pid, int& status, const Flag* cancelled) {
    using namespace std::chrono_literals;
    if (!cancelled) {
        while (::waitpid(pid, &status, 0) < 0)
            if (errno != EINTR) return false;
        return true;
    }
    std::optional<std::chrono::steady_clock::time_point> killAt;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return false;
        if (cancelled->on() && !killAt) {
            ::kill(-pid, SIGTERM);
            killAt = std::chrono::steady_clock::now() + 2s;
        } else if (killAt && std::chrono::steady_clock::now() >= *killAt) {
            ::kill(-pid, SIGKILL);
            killAt = std::chrono::steady_clock::time_point::max();
        }
        std::this_thread::sleep_for(20ms);
    }
    // What the script left running in its group goes with it.
    if (killAt) ::kill(-pid, SIGKILL);
    return true;
}

} // namespace

ChildExit runScript(const fs::path& script, const EnvironmentEntries& set, const Flag* cancelled) {
    std::error_code ec;
    // Absolute, so a name beginning with "-" is never taken for an option of the shell.
    const fs::path path = fs::absolute(script, ec);
    if (ec) throw VelmoError("Couldn't start “%1”: %2.", {script.string(), ec.message()});
    const std::string name = path.string();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        throw VelmoError("Couldn't start “%1”: %2.", {name, reason(errno)});
    if (S_ISDIR(st.st_mode)) throw VelmoError("Couldn't start “%1”: %2.", {name, reason(EISDIR)});
    const bool executable =
        S_ISREG(st.st_mode) && ::faccessat(AT_FDCWD, name.c_str(), X_OK, AT_EACCESS) == 0;

    Environment env(set);
    SpawnSetup setup(false, cancelled != nullptr);
    pid_t pid = -1;
    int error = executable ? setup.spawn(pid, {name}, env.pointers.data()) : ENOEXEC;
    // Not a program and no "#!" line: a shell script without its interpreter line.
    if (error == ENOEXEC) error = setup.spawn(pid, {"/bin/sh", name}, env.pointers.data());
    if (error != 0) throw VelmoError("Couldn't start “%1”: %2.", {name, reason(error)});

    int status = 0;
    if (!waitForChild(pid, status, cancelled))
        throw VelmoError("Lost track of “%1”: %2.", {name, reason(errno)});
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WIFEXITED(status) ? WEXITSTATUS(status) : 1};
}

bool startDetached(const std::vector<std::string>& argv, const EnvironmentEntries& set,
                   const fs::path& program, const std::shared_ptr<Flag>& ended) {
    if (argv.empty()) return false;
    Environment env(set);
    SpawnSetup setup(true);
    pid_t pid = -1;
    if (setup.spawn(pid, argv, env.pointers.data(), program.string()) != 0) return false;
    // Still our child: once it ends, something has to collect it or it stays a zombie for as
    // long as we run.
    try {
        std::thread([pid, ended] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            if (ended) ended->set();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs, and leaves a zombie when it ends.
    }
    return true;
}

bool startThisProgram(const std::vector<std::string>& arguments, const EnvironmentEntries& set,
                      const std::shared_ptr<Flag>& ended) {
    std::vector<std::string> argv{"velmo"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Run as /proc/self/exe the kernel would list it as "exe": the name in argv[0] is the one
    // the new process takes (see process_name.h), and the one the desktop groups its windows by.
    return startDetached(argv, set, "/proc/self/exe", ended);
}

std::string signalName(int signal) {
    if (const char* abbrev = ::sigabbrev_np(signal)) return std::string("SIG") + abbrev;
    return "signal " + std::to_string(signal);
}

} // namespace velmo
