/*
 * Watches /proc from a thread of its own and kills grandchildren of this process that are stuck
 * between fork and exec. Each round takes a snapshot of all processes, picks the suspects by state
 * and parentage, and lets hungFork confirm them. The set kept between rounds makes a process
 * survive one look before it is ended.
 */
#include "support/fork_reaper.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <signal.h>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace velmo::test {
namespace {

std::filesystem::path procOf(pid_t pid) {
    return "/proc/" + std::to_string(pid);
}

// A file below /proc, or "" when it cannot be read: its process may end while it is read, which
// a stream reports by throwing.
std::string readProc(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    ::close(fd);
    // A failed read drops what came before it, so callers see a whole file or nothing.
    return n < 0 ? std::string() : text;
}

struct ProcessState {
    char state = 0;
    pid_t parent = 0;
};

// From /proc/<pid>/stat, whose second field (the name, in parentheses) may hold any character.
std::optional<ProcessState> stateOf(pid_t pid) {
    auto text = readProc(procOf(pid) / "stat");
    // The last ')' ends the name: "42 (a) b) S 7" leaves " S 7", so state S and parent 7.
    auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(nameEnd + 1));
    ProcessState s;
    rest >> s.state >> s.parent;
    if (!rest) return std::nullopt;
    return s;
}

std::string programOf(pid_t pid) {
    std::error_code ec;
    auto program = std::filesystem::read_symlink(procOf(pid) / "exe", ec);
    return ec ? std::string() : program.string();
}

// Whether a child of a child of this process is a hung fork; `parent` is its parent's number.
bool hungFork(pid_t pid, pid_t parent, const std::string& parentName) {
    // The kernel ends comm with a newline and cuts names to 15 characters, so a longer parentName
    // would match nothing.
    if (readProc(procOf(parent) / "comm") != parentName + "\n") return false;
    auto program = programOf(pid);
    // Two unreadable links would compare equal, hence the test for empty. After exec the links
    // differ, which spares a child that got through.
    if (program.empty() || program != programOf(parent)) return false;
    if (readProc(procOf(pid) / "status").find("\nThreads:\t1\n") == std::string::npos) return false;
    return readProc(procOf(pid) / "wchan").find("futex") != std::string::npos;
}

} // namespace

ForkReaper::ForkReaper(std::string parentName)
    : parentName_(std::move(parentName)), thread_([this](std::stop_token stop) { run(stop); }) {}

void ForkReaper::run(std::stop_token stop) {
    std::set<pid_t> seen; // hung at the last look
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        std::map<pid_t, ProcessState> processes;
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
             it.increment(ec)) {
            char* rest = nullptr;
            auto name = it->path().filename().string();
            long pid = std::strtol(name.c_str(), &rest, 10);
            // Skips entries that are not process numbers: "self" leaves `rest` at its first
            // letter.
            if (*rest != '\0' || pid <= 0) continue;
            if (auto state = stateOf(pid_t(pid))) processes[pid_t(pid)] = *state;
        }
        std::set<pid_t> hung;
        for (const auto& [pid, state] : processes) {
            auto parent = processes.find(state.parent);
            // The cheap tests come first; hungFork opens several files.
            if (state.state != 'S' || parent == processes.end() ||
                parent->second.parent != ::getpid() || !hungFork(pid, state.parent, parentName_))
                continue;
            // A first sighting is only noted. A fork on its way to exec may wait on a futex for a
            // moment, and is gone from the suspects by the next look.
            if (!seen.contains(pid)) {
                hung.insert(pid);
                continue;
            }
            std::fprintf(stderr, "a fork of %s (process %d) hung before exec: ended it\n",
                         parentName_.c_str(), int(pid));
            ::kill(pid, SIGKILL);
        }
        seen = std::move(hung);
        // The predicate is never true, so this sleeps 200 ms or until a stop is requested, which
        // keeps destruction quick.
        wake_.wait_for(lock, stop, std::chrono::milliseconds(200), [] { return false; });
    }
}

} // namespace velmo::test
