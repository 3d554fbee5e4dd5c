/*
 * Marks a test run through an environment variable, then finds and ends the processes that
 * inherited it. The mark joins the parent's pid and start time, so programs started by one parent
 * arrive at the same mark without talking to each other. To end processes, it scans /proc for
 * matching environments, sends SIGTERM, polls until they are gone or the grace is over, and sends
 * SIGKILL to the rest.
 */
#include "support/test_run.h"

#include "support/child_process.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace velmo::test {

namespace {

std::string readWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A process's start time in clock ticks after boot: with its pid, a name no later process takes.
std::string startTime(pid_t pid) {
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    // The fields after the command's name (which may itself hold ") "), from the state on: the
    // start time is the 22nd field, the 20th of these.
    const auto close = stat.rfind(')');
    // A process that is already gone reads as empty text and ends here.
    if (close == std::string::npos) return "0";
    std::istringstream rest(stat.substr(close + 1));
    std::string field;
    // The 20th word stays in field; with fewer words the extraction fails, rest tests false and
    // "0" is returned.
    for (int i = 0; i < 20 && rest >> field; ++i) {
    }
    return rest ? field : "0";
}

std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        // Text without a closing NUL keeps its last part, as npos is cut to the size; "A=1\0B=2\0"
        // gives two parts, with no empty third.
        const auto end = std::min(text.find('\0', at), text.size());
        parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::string describe(pid_t pid) {
    auto words = splitAtNul(readWhole("/proc/" + std::to_string(pid) + "/cmdline"));
    std::string line = std::to_string(pid);
    for (const auto& word : words)
        line += " " + word;
    return line;
}

} // namespace

std::string markTestRun() {
    const std::string entry = testRunEntry();
    ::setenv(kTestRunVariable, entry.substr(entry.find('=') + 1).c_str(), 0);
    return entry;
}

std::string testRunEntry() {
    if (const char* mark = std::getenv(kTestRunVariable); mark && *mark)
        return std::string(kTestRunVariable) + "=" + mark;
    const pid_t parent = ::getppid();
    return std::string(kTestRunVariable) + "=" + std::to_string(parent) + "-" + startTime(parent);
}

// /proc shows the environment a process was started with, so a program that marked itself by
// setenv isn't found by that mark, while what it starts afterwards is.
std::vector<RunningProcess> processesWith(const std::vector<std::string>& entries) {
    std::vector<RunningProcess> found;
    const pid_t self = ::getpid();
    const std::string marked = std::string(kTestRunVariable) + "=";
    std::error_code ec;
    // If /proc can't be opened, ec takes the error and the loop has no entries.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(name.c_str()));
        if (pid == self) continue;
        // Gone meanwhile, or another user's we may not read: nothing.
        const auto environment = splitAtNul(readWhole(entry.path() / "environ"));
        // An entry such as a display may also stand in an unrelated process's environment; asking
        // for the run's mark too keeps that process from being signalled.
        const bool ours = std::any_of(environment.begin(), environment.end(),
                                      [&](const std::string& e) { return e.starts_with(marked); });
        const bool match =
            std::any_of(environment.begin(), environment.end(), [&](const std::string& e) {
                return std::find(entries.begin(), entries.end(), e) != entries.end();
            });
        if (ours && match && processRuns(pid)) found.push_back({pid, describe(pid)});
    }
    return found;
}

std::vector<RunningProcess> stillRunning(std::vector<RunningProcess> processes,
                                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::erase_if(processes, [](const RunningProcess& p) { return !processRuns(p.pid); });
        // The state is checked before the deadline, so even a zero limit gets one look.
        if (processes.empty() || std::chrono::steady_clock::now() >= deadline) return processes;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<RunningProcess> endProcessesWith(const std::vector<std::string>& entries,
                                             std::chrono::milliseconds grace) {
    const auto found = processesWith(entries);
    if (found.empty()) return found;
    for (const auto& p : found)
        ::kill(p.pid, SIGTERM);
    // stillRunning shrinks its own copy, so found stays whole for the return.
    auto left = stillRunning(found, grace);
    for (const auto& p : left)
        ::kill(p.pid, SIGKILL);
    // Killed, a process goes at once; bounded only so that a stuck kernel can't hang the tests.
    stillRunning(std::move(left), std::chrono::seconds(10));
    return found;
}

} // namespace velmo::test
