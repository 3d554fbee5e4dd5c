#pragma once

// Runs the real velmo executable with "--cli", a chosen environment and captured output.

#include "test_paths.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace velmo::test {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts the real executable with "--cli" and `args` in a child process, its standard output and
// error going to the files named. `env` entries are "NAME=value"; they are added to (or replace)
// the test's own environment. Returns the child's process id.
inline pid_t startCli(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::filesystem::path& outFile, const std::filesystem::path& errFile) {
    // The child must not write out what this process still holds in its buffers.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& e : env) {
            auto eq = e.find('=');
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        if (!std::freopen(outFile.c_str(), "w", stdout) ||
            !std::freopen(errFile.c_str(), "w", stderr))
            ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(VELMO_BINARY), const_cast<char*>("--cli")};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VELMO_BINARY, argv.data());
        ::_exit(127);
    }
    return pid;
}

inline CliResult runCli(const std::vector<std::string>& args, const std::vector<std::string>& env,
                        const std::filesystem::path& scratch) {
    const auto outFile = scratch / "stdout.txt";
    const auto errFile = scratch / "stderr.txt";
    const pid_t pid = startCli(args, env, outFile, errFile);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, slurp(outFile), slurp(errFile)};
}

} // namespace velmo::test
