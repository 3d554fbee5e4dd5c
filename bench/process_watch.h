#pragma once

// What the whole-application benchmarks read off other processes: resident memory, CPU time,
// and busy loops in processes of their own as other work on the machine.

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmo::bench {

// A field of /proc/<pid>/status in kB (or a count), 0 when the process is gone.
inline double statusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) return std::atof(line.c_str() + name.size() + 1);
    return 0;
}

// CPU seconds (user and system) of a process or thread, from its stat file; 0 when it is gone.
inline double cpuSecondsIn(const std::string& statFile) {
    std::ifstream in(statFile);
    std::string line;
    std::getline(in, line);
    // The command name may hold spaces; fields after it are plain numbers.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; fields >> field && i <= 15; ++i)
        if (i == 14 || i == 15) ticks += std::atof(field.c_str()); // utime, stime
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

inline double processCpuSeconds(pid_t pid) {
    return cpuSecondsIn("/proc/" + std::to_string(pid) + "/stat");
}

// A whole number from the environment, `fallback` when unset.
inline int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? std::max(0, std::atoi(text)) : fallback;
}

// Busy loops, `perCore` for each core (all of them on `cpu` when given), as other work on the
// machine; their time is not ours. Stopped when this goes.
class Load {
public:
    explicit Load(int perCore, std::optional<int> cpu = std::nullopt) {
        const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN));
        for (long i = 0; i < (cpu ? 1 : cores) * perCore; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                if (cpu) {
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(*cpu, &one);
                    ::sched_setaffinity(0, sizeof one, &one);
                }
                volatile unsigned long spins = 0;
                for (;;)
                    spins = spins + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

private:
    std::vector<pid_t> pids_;
};

} // namespace velmo::bench
