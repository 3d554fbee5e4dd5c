#pragma once

// The processes that the tests of one run started, found by their environment. Every test program
// marks its run in its own environment before main (VELMO_TEST_RUN=<id>, the id naming the ctest
// that started it), so whatever it starts carries the mark: the services a private D-Bus starts
// on demand too, and whatever outlives the process that started it. A private desktop's
// processes also carry its own folders and display, by which the desktop ends them all as it goes.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velmo::test {

inline constexpr const char* kTestRunVariable = "VELMO_TEST_RUN";

// Marks this process's run in its environment, unless a program of the run started it and it is
// marked already. Returns the mark's entry ("VELMO_TEST_RUN=<id>").
std::string markTestRun();
// The entry a test program started by this process's parent carries (or this process's own, when
// it is marked already).
std::string testRunEntry();

struct RunningProcess {
    pid_t pid = 0;
    std::string name; // with its command line
};

// The other processes (never this one) whose environment holds one of `entries` exactly
// ("NAME=value") and carries a test run's mark.
std::vector<RunningProcess> processesWith(const std::vector<std::string>& entries);

// Ends what processesWith() finds: SIGTERM, then SIGKILL to any still there after `grace` (a
// service that hangs), each time waiting on their state, boundedly. Returns what it found.
std::vector<RunningProcess>
endProcessesWith(const std::vector<std::string>& entries,
                 std::chrono::milliseconds grace = std::chrono::seconds(5));

// Waits until none of `processes` runs any more, or `limit` has passed; those still running.
std::vector<RunningProcess> stillRunning(std::vector<RunningProcess> processes,
                                         std::chrono::milliseconds limit);

} // namespace velmo::test
