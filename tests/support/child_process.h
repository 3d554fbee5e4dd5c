#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace velmo::test {

// Whether a process runs: one that is gone, or has ended and waits to be reaped, does not.
bool processRuns(pid_t pid);

// The full path of a program found on PATH, or none.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// A program started with an argument list (never through a shell). Extra environment entries
// ("NAME=value") are added to the test's own environment. Output goes to `log` (or /dev/null).
// The destructor stops it: SIGTERM, then SIGKILL when it has not ended within two seconds.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> env;
        std::filesystem::path log;
        std::vector<int> keepFds; // descriptors the child inherits as they are
    };
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the end; the exit status, or 128 + signal. None when the timeout passed first.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void stop();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct RunResult {
    int status = -1;    // exit status, 128 + signal, or -1 when it could not start or timed out
    std::string output; // stdout and stderr together
};

// Runs a program to its end with extra environment entries and collects its output.
RunResult runCapturing(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Starts a server that writes one line to a pipe once it is ready (Xvfb's display number,
// dbus-daemon's address): "{fd}" in its arguments becomes the pipe's descriptor. The line without
// its newline, or none when the server ended or said nothing within `limit`.
std::optional<std::string> startAndAwaitLine(std::unique_ptr<ChildProcess>& process,
                                             std::vector<std::string> argv,
                                             ChildProcess::Options options,
                                             std::chrono::milliseconds limit);

} // namespace velmo::test
