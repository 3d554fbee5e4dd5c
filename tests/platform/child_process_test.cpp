/*
 * Runs real shell scripts and programs through runScript and startDetached and judges them by what
 * they leave behind: exit results, files they write and entries in /proc. Scripts are written to a
 * temporary folder, run, and their output read back with slurp. The tests change state of the
 * whole process, such as signal settings, environment and current folder, and put it back
 * afterwards. Where another process has to act first, they poll for it with short sleeps instead
 * of relying on timing.
 */
#include "model/velmo_error.h"
#include "platform/process/child_process.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, which the cancel test relies on while it
// polls for a file that doesn't exist yet.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path writeScript(const fs::path& path, const std::string& text, bool executable) {
    test::writeText(path, text);
    fs::permissions(path, executable ? fs::perms::owner_all
                                     : fs::perms::owner_read | fs::perms::owner_write);
    return path;
}

TEST(RunScript, SeesItsVariablesAndNothingElseOfOurs) {
    test::TempDir dir;
    const auto out = dir / "out";
    // The stale value must lose to the one handed to runScript, while OUT is passed on by plain
    // inheritance.
    test::ScopedEnv env({"VELMO_TAKE=stale", "OUT=" + out.string()});
    // Descriptors and signal settings that a child must not get from us.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // 0 to 2 are the standard streams, which the child does keep; the descriptor has to lie above
    // them to count as a leak.
    ASSERT_GE(leaked, 3);
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // A blocked mask and ignored signals both survive fork and exec, so unless they are reset for
    // the child, the script's SigBlk and SigIgn lines show nonzero bits.
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR2, &ignore, &previous);

    const auto script = writeScript(dir / "s.sh",
                                    "#!/bin/sh\n"
                                    "echo \"take=$VELMO_TAKE video=$VELMO_VIDEO\" > \"$OUT\"\n"
                                    "grep -E '^Sig(Blk|Ign)' /proc/self/status >> \"$OUT\"\n"
                                    // ls opens the listed folder itself, as the first free fd
                                    "exec ls /proc/self/fd >> \"$OUT\"\n",
                                    true);
    const ChildExit end =
        runScript(script, {{"VELMO_TAKE", "/t a"}, {"VELMO_VIDEO", "/t a/screen.mov"}});

    ::sigaction(SIGUSR2, &previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(leaked);
    EXPECT_FALSE(end.signalled);
    EXPECT_EQ(end.code, 0);
    // The 3 is the folder ls has open. If our descriptor were inherited as 3, ls would open the
    // folder as 4 and a fifth number would be listed.
    EXPECT_EQ(slurp(out), "take=/t a video=/t a/screen.mov\n"
                          "SigBlk:\t0000000000000000\n"
                          "SigIgn:\t0000000000000000\n"
                          "0\n1\n2\n3\n");
}

TEST(RunScript, EndsAsTheScriptEnds) {
    test::TempDir dir;
    struct Case {
        std::string text;
        bool executable;
        ChildExit expected;
    };
    // The second member of the expected result is the exit code, or the signal's number when the
    // first is true.
    const Case cases[] = {
        {"#!/bin/sh\nexit 3\n", true, {false, 3}},
        {"exit 4\n", false, {false, 4}}, // not executable: read by /bin/sh
        {"exit 5\n", true, {false, 5}},  // executable without "#!"
        {"#!/bin/sh\nkill -TERM $$\n", true, {true, SIGTERM}},
    };
    int i = 0;
    for (const Case& c : cases) {
        const auto script = writeScript(dir / ("s" + std::to_string(i++)), c.text, c.executable);
        const ChildExit end = runScript(script, {});
        EXPECT_EQ(end.signalled, c.expected.signalled) << c.text;
        EXPECT_EQ(end.code, c.expected.code) << c.text;
    }
    EXPECT_EQ(signalName(SIGTERM), "SIGTERM");
}

TEST(RunScript, ACancelEndsTheScriptAndWhatItStarted) {
    test::TempDir dir;
    const auto pids = dir / "pids";
    // The second script ignores SIGTERM: it is killed after the grace time.
    for (const std::string trap : {"", "trap '' TERM\n"}) {
        SCOPED_TRACE(trap);
        // Otherwise the second round would find the first round's pids and cancel before its own
        // script is ready.
        fs::remove(pids);
        // The pids are written under another name and then moved into place, so the poll below
        // sees either no file or both numbers. The trap is set before sleep starts, and sleep
        // inherits the ignored SIGTERM, so in the second round neither process ends on SIGTERM.
        const auto script =
            writeScript(dir / "s.sh",
                        "#!/bin/sh\n" + trap + "sleep 1000 &\necho \"$$ $!\" > '" + pids.string() +
                            ".new'\nmv '" + pids.string() + ".new' '" + pids.string() + "'\nwait\n",
                        true);
        Flag cancelled;
        std::optional<ChildExit> end;
        std::thread run([&] { end = runScript(script, {}, &cancelled); });
        while (slurp(pids).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancelled.set();
        run.join();
        ASSERT_TRUE(end);
        EXPECT_TRUE(end->signalled);
        std::istringstream noted(slurp(pids));
        pid_t shell = 0, child = 0;
        noted >> shell >> child;
        ASSERT_GT(child, 0);
        // The shell is the direct child and has to be gone as soon as runScript returns; only the
        // background sleep gets extra time.
        EXPECT_FALSE(test::processRuns(shell));
        // The group's last signal was sent before runScript returned; the child may still be
        // on its way out.
        for (int i = 0; i < 1500 && test::processRuns(child); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(test::processRuns(child));
    }
}

TEST(RunScript, APathIsNeverInterpreted) {
    test::TempDir dir;
    const auto folder = dir / "a b \"c' $(touch pwned)";
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    // The scripts are passed by bare name, so the first one reaches the shell starting with "-x".
    // The folder is changed for the whole process and restored before the checks.
    fs::current_path(folder);
    // Relative names, one that looks like an option of the shell.
    for (const std::string name : {"-x $(touch pwned).sh", "`touch pwned`;.sh"}) {
        writeScript(folder / name, "echo ran >> \"$VELMO_TAKE/ran\"\n", false);
        EXPECT_EQ(runScript(name, {{"VELMO_TAKE", folder.string()}}).code, 0) << name;
    }
    fs::current_path(previous);
    EXPECT_EQ(slurp(folder / "ran"), "ran\nran\n");
    // A touch that got run would create its file in whichever folder was current, so the script's
    // folder, its parent and the earlier folder are all checked.
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists(previous / "pwned"));
}

TEST(RunScript, AMissingScriptOrAFolderCantStart) {
    test::TempDir dir;
    for (const fs::path& p : {dir / "missing.sh", dir.path()}) {
        try {
            runScript(p, {});
            ADD_FAILURE() << p;
        } catch (const VelmoError& e) {
            // rfind with position 0 matches only at the start, so the reason after the colon is
            // left open.
            EXPECT_EQ(std::string(e.what()).rfind("Couldn't start “" + p.string() + "”: ", 0), 0u)
                << e.what();
        }
    }
}

TEST(StartDetached, TellsWhetherTheProgramStarted) {
    EXPECT_TRUE(startDetached({"/bin/true"}));
    EXPECT_FALSE(startDetached({"/nonexistent/velmo", "--open-url", "velmo://record/start"}));
    EXPECT_FALSE(startDetached({}));
}

// Our children whose name (as the kernel keeps it, 15 bytes at most) is `name`: pid and state.
std::vector<std::pair<pid_t, char>> childrenNamed(const std::string& name) {
    std::vector<std::pair<pid_t, char>> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        // Entries of /proc that aren't processes have no readable stat line, and a process may end
        // between the listing and the read.
        if (!std::getline(in, stat)) continue;
        // pid (comm) state ppid ...
        const auto open = stat.find('('), close = stat.rfind(')');
        // The name may itself contain spaces or brackets, hence the last ')' above. In "812
        // (velmo-reap) S 790" the brackets are at 4 and 15, which gives the 10 characters between
        // them.
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == name)
            found.emplace_back(std::stoi(stat.substr(0, open)), state);
    }
    return found;
}

TEST(StartDetached, AChildThatEndsLeavesNoZombie) {
    test::TempDir dir;
    // A name of its own, to find it among the processes.
    const fs::path probe = dir / "velmo-reap";
    // The kernel names a process after the file name it was started by, so the link makes this
    // sleep show up as velmo-reap.
    fs::create_symlink("/bin/sleep", probe);
    ASSERT_TRUE(startDetached({probe.string(), "600"}));
    auto children = childrenNamed("velmo-reap");
    ASSERT_EQ(children.size(), 1u);
    ASSERT_EQ(::kill(children[0].first, SIGTERM), 0);
    // Gone, not left as a zombie ('Z').
    for (int i = 0; i < 600 && !childrenNamed("velmo-reap").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A zombie keeps its stat entry, name and parent until it is reaped, so an empty list proves
    // that the child was waited for.
    EXPECT_EQ(childrenNamed("velmo-reap"), (std::vector<std::pair<pid_t, char>>{}));
}

} // namespace
} // namespace velmo
