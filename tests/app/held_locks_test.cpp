// Another program takes a shared lock on each file the real executable locks, right as the file
// is made (through the lock seam, not a race): every writer still finishes or fails on its own
// with a sentence, leaves no hidden file behind, and a SIGTERM ends it.

#include "app/cli_run.h"
#include "model/project.h"
#include "support/child_process.h"
#include "support/export_take.h"
#include "support/lock_taker.h"
#include "support/media_fixture.h"
#include "support/speech_fixture.h"
#include "support/temp_dir.h"
#include "test_paths.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Passing 0 to rfind allows a match only at the start, so this is a prefix test: ".velmo-export-1"
// passes, "a.velmo-1" doesn't. It both picks the files to lock and recognises leftovers.
bool hidden(const std::string& name) {
    return name.rfind(".velmo-", 0) == 0;
}

// Gives each test a fresh library with one take to export and one with a voice to clean, so both
// writers run against folders that leftOver() can search.
class HeldLocks : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so the body can rely on
        // both takes being there.
        if (!test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        for (const fs::path& f : {home, dir / "out", dir / "runtime"})
            fs::create_directories(f);
        // The XDG base directory rules want the runtime folder open to its owner alone, whatever
        // umask the tests run under.
        fs::permissions(dir / "runtime", fs::perms::owner_all);
        const auto take = test::makeExportTake(library / "Demo take");
        Project(take.folder, take.recording, take.edit).save();
        test::makeVoiceTake(library / "Voice take", {.tracks = {{.whiteNoise = 0.03}},
                                                     .labels = std::vector<std::string>{"mic"},
                                                     .duration = 3});
    }
    // The taker's own entry is what ties the child to it, so the taker must outlive the run.
    // TMPDIR is the export's output folder, so a stray temporary file lands where leftOver()
    // looks.
    std::vector<std::string> env(const test::LockTaker& taker) const {
        return {"VELMO_LIBRARY=" + library.string(),
                "VELMO_CONFIG_DIR=" + (dir / "config").string(),
                "HOME=" + home.string(),
                "TMPDIR=" + (dir / "out").string(),
                "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
                "LANG=C.UTF-8",
                "DISPLAY=",
                "PULSE_SERVER=/nonexistent",
                "QT_QPA_PLATFORM=offscreen",
                taker.environment()};
    }
    // Returns bare names from the three folders the commands write to. A finished
    // "voice-clean.m4a" counts as well as hidden files, because a cleanup that was stopped must
    // not leave one.
    std::vector<std::string> leftOver() const {
        std::vector<std::string> found;
        for (const fs::path& folder : {dir / "out", library / "Demo take", library / "Voice take"})
            for (const std::string& name : test::namesIn(folder))
                if (hidden(name) || name == "voice-clean.m4a") found.push_back(name);
        return found;
    }

    // Must stay ahead of library and home: members are initialised in declaration order, and both
    // paths are built from it.
    test::TempDir dir;
    fs::path library = dir / "lib";
    fs::path home = dir / "home";
};

TEST_F(HeldLocks, EachWriterFailsWithASentenceAndLeavesNothing) {
    const std::string out = (dir / "out" / "movie.mp4").string();
    // The predicate decides by file name which file gets locked, and the sentence is compared
    // whole, down to its newline.
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const std::string&)> take;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"export", "Demo take", "--preset", "small", "--out", out},
         hidden,
         "velmo: Couldn't create the movie file “movie.mp4”: another program kept its hidden "
         "file busy.\n"},
        {{"clean-voice", "Voice take"},
         hidden,
         "velmo: Couldn't create the movie file “voice-clean.m4a”: another program kept its "
         "hidden file busy.\n"},
        // The cleaned voice is written; the take's save finds its turn held.
        {{"clean-voice", "Voice take"},
         [](const std::string& name) { return name == ".project.lock"; },
         "velmo: Couldn't save “Voice take”: another program is saving it. Try again in a "
         "moment.\n"},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so one case's lock has no part in the next.
        const test::LockTaker taker(dir / "seam", c.take);
        const auto result = test::runCli(c.args, env(taker), dir.path());
        EXPECT_EQ(result.status, 1) << c.args[0];
        EXPECT_EQ(result.err, c.err) << c.args[0];
        // Shows that a lock really was taken, so the failure isn't put down to a predicate that
        // matched nothing.
        EXPECT_FALSE(taker.locked().empty()) << c.args[0];
        std::vector<std::string> left = leftOver();
        std::erase(left, std::string("voice-clean.m4a")); // the third case's, finished
        EXPECT_EQ(left, std::vector<std::string>{}) << c.args[0];
    }
    // Let go, the same commands go through.
    const test::LockTaker none(dir / "seam", [](const std::string&) { return false; });
    // These runs reuse the same takes and output path, so they also show that the failed attempts
    // left nothing in the way.
    for (const Case& c : cases) {
        const auto result = test::runCli(c.args, env(none), dir.path());
        EXPECT_EQ(result.status, 0) << c.args[0] << result.err;
    }
    // The taker declined every name but must still have heard of some; otherwise the successes
    // would say nothing about the seam.
    EXPECT_FALSE(none.told().empty());
}

TEST_F(HeldLocks, TermEndsAWriterWaitingOnAHeldFileAndItsFileGoes) {
    const std::string out = (dir / "out" / "movie.mp4").string();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"export", "Demo take", "--preset", "small", "--out", out},
             {"clean-voice", "Voice take"}}) {
        const test::LockTaker taker(dir / "seam", hidden);
        const pid_t pid = test::startCli(args, env(taker), dir / "out.txt", dir / "err.txt");
        // Once its first hidden file is held, the writer is waiting on it.
        while (taker.locked().empty() && test::processRuns(pid))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above ends either with a lock taken or with the child gone; only the first
        // makes the signal meaningful.
        ASSERT_FALSE(taker.locked().empty()) << args[0];
        ::kill(pid, SIGTERM);
        // Zero decodes as a normal exit, so a waitpid that fails makes the next check fail too.
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The process must die of the signal itself; cleaning up and then exiting with a code,
        // even 143, wouldn't pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << args[0] << " " << status;
        // Nothing is filtered out here, so a finished cleaned voice would fail this as well.
        EXPECT_EQ(leftOver(), std::vector<std::string>{}) << args[0];
    }
}

} // namespace
} // namespace velmo
