#include "support/child_process.h"
#include "support/daemon_wait.h"
#include "support/fork_reaper.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string>

namespace velmo::test {
namespace {

// A Python process that forks once, says the child's process number and ends with the signal
// that ended the child (or 100). The child, as `how` says: waits on a lock it holds itself (a
// hung fork), sleeps, or runs another program. With a name, the parent takes it first.
const char* kForker = R"(
import os, sys, threading, time
how, name = sys.argv[1], sys.argv[2]
if name:
    open('/proc/self/comm', 'w').write(name)
child = os.fork()
if child == 0:
    if how == 'lock':
        lock = threading.Lock()
        lock.acquire()
        lock.acquire()
    elif how == 'sleep':
        time.sleep(3600)
    else:
        os.execv('/bin/sleep', ['sleep', '3600'])
    os._exit(0)
print(child, flush=True)
_, status = os.waitpid(child, 0)
os._exit(os.WTERMSIG(status) if os.WIFSIGNALED(status) else 100)
)";

const char* kPython = "/usr/bin/python3";

struct Forker {
    std::unique_ptr<ChildProcess> parent;
    pid_t child = 0;
};

// Starts a forker and waits until its child is in the state `settled` describes (its wait
// channel or program), when given.
Forker startForker(const TempDir& dir, const std::string& how, const std::string& name,
                   const std::string& settled) {
    auto log = dir / (how + name + ".log");
    Forker f;
    f.parent =
        std::make_unique<ChildProcess>(std::vector<std::string>{kPython, "-c", kForker, how, name},
                                       ChildProcess::Options{{}, log, {}});
    waitFor([&] { return readLog(log).find('\n') != std::string::npos; }, *f.parent, log,
            "the forker");
    f.child = std::stoi(readLog(log));
    if (settled.empty()) return f;
    auto proc = "/proc/" + std::to_string(f.child);
    waitFor(
        [&] {
            std::error_code ec;
            return readLog(proc + "/wchan").find(settled) != std::string::npos ||
                   std::filesystem::read_symlink(proc + "/exe", ec).filename() == settled;
        },
        *f.parent, log, "the forker's child");
    return f;
}

// Only a hung fork of a process of the given name that this process started is ended; its
// parent then goes on. A fork asleep, one that runs another program, and a hung fork of a
// process of another name are left alone.
TEST(ForkReaper, EndsOnlyAHungForkOfTheNamedProgram) {
    if (!std::filesystem::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    TempDir dir;
    ForkReaper reaper("python3");
    std::vector<Forker> spared;
    spared.push_back(startForker(dir, "sleep", "", "nanosleep"));
    spared.push_back(startForker(dir, "exec", "", "sleep"));
    spared.push_back(startForker(dir, "lock", "other", "futex"));

    auto hung = startForker(dir, "lock", "", "");
    auto ended = hung.parent->wait(std::chrono::minutes(2));
    if (ended != SIGKILL) ::kill(hung.child, SIGKILL);
    EXPECT_EQ(ended, SIGKILL);
    for (auto& f : spared) {
        EXPECT_TRUE(processRuns(f.child)) << f.child;
        ::kill(f.child, SIGKILL);
        EXPECT_EQ(f.parent->wait(std::chrono::minutes(1)), SIGKILL);
    }
}

} // namespace
} // namespace velmo::test
