// The real velmo while another program holds locks on its takes: a local user who can read a take
// folder locks the folder, and another program of this user keeps the take's own lock file. The
// app never waits on the folder, waits on the lock file only for a bounded time and says why,
// and its window answers and SIGTERM ends it meanwhile.

#include "model/project_write.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "support/held_lock.h"
#include "support/media_fixture.h"
#include "support/record_command.h"
#include "support/take_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;

class BusyTakeApp : public RecordingAppTest {
protected:
    void SetUp() override { startSession(); }

    // Locks on a take as another program holds them: on its folder and, when `file` is given,
    // on its lock file, which that program makes as this user's programs do.
    struct Holders {
        std::unique_ptr<HeldLock> folder, file;
        bool held() const { return folder->held() && (!file || file->held()); }
    };
    static Holders hold(const fs::path& take, int onFolder, std::optional<int> onFile) {
        Holders h;
        h.folder = std::make_unique<HeldLock>(take, onFolder);
        if (onFile) {
            ::close(
                ::open((take / kProjectLockFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
            h.file = std::make_unique<HeldLock>(take / kProjectLockFile, *onFile);
        }
        return h;
    }

    // Whether the window application's main thread takes a message: a second velmo hands it
    // "activate" and ends with 0 only once it was taken.
    bool answers() { return runCapturing({VELMO_BINARY}, session->env()).status == 0; }
};

TEST_F(BusyTakeApp, LockedTakesNeverStallStopAutomationOrRecovery) {
    if (!session) return;
    x11::Connection x(session->display());
    const std::uint32_t display = x11::Desktop(x).monitors().front().id;
    writeSettings(
        R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":{"display":{"_0":)" +
        std::to_string(display) +
        R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":false},)"
        R"("velmo.automation":{"enabled":false,"look":"","captions":false,"cleanVoice":false,)"
        R"("export":false,"preset":"web","folder":"","script":"/bin/true"}})");
    const auto older = makeTake(session->library(), {"Velmo 2026-01-01 at 09.00.00"});
    // A recording cut short: its movie is there, its document never was.
    const auto interrupted = session->library() / "Velmo 2026-01-01 at 10.00.00";
    fs::create_directories(interrupted);
    writePatternMovie(interrupted / "screen.mov");

    // Recovery at the start can't save the interrupted take: it says so, and the window
    // answers.
    const auto recovering = hold(interrupted, LOCK_EX, LOCK_SH);
    ASSERT_TRUE(recovering.held());
    ASSERT_TRUE(launchVelmo());
    const auto notice = session->waitForWindow("Recording not recovered", std::chrono::seconds(60));
    ASSERT_TRUE(notice) << log();
    EXPECT_TRUE(answers());
    EXPECT_FALSE(fs::exists(interrupted / "project.json"));
    EXPECT_TRUE(fs::exists(interrupted / "screen.mov")) << "its files were kept";
    session->key(*notice, "Escape");

    // The automation can't save the take it runs on: it ends and says why.
    {
        const auto busy = hold(older, LOCK_SH, LOCK_EX);
        ASSERT_TRUE(busy.held());
        auto r = runCapturing({VELMO_BINARY, "--cli", "automate", "latest"}, session->env(),
                              std::chrono::minutes(2));
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("Couldn't save the take: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("another program is saving it"), std::string::npos) << r.output;
    }

    // A lock on the take folder alone, as another user can hold it, keeps nothing from Stop.
    const std::size_t before = takeFolders(session->library()).size();
    ASSERT_EQ(recordCommand("start", session->env()).status, 0);
    auto take = waitForRecording(before);
    ASSERT_FALSE(take.empty());
    {
        const auto reader = hold(take, LOCK_EX, std::nullopt);
        ASSERT_TRUE(reader.held());
        auto r = recordCommand("stop", session->env());
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(fs::exists(take / "project.json"));
        EXPECT_TRUE(saved(take));
    }

    // The take's lock file kept by another program: Stop says why, and the window answers.
    ASSERT_EQ(recordCommand("start", session->env()).status, 0);
    take = waitForRecording(before + 1);
    ASSERT_FALSE(take.empty());
    const auto busy = hold(take, LOCK_SH, LOCK_EX);
    ASSERT_TRUE(busy.held());
    auto r = recordCommand("stop", session->env());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("another program is saving it"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("The recorded files were kept"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(take / "project.json"));
    EXPECT_TRUE(answers());

    // SIGTERM ends it while the locks are still held.
    quit();
}

} // namespace
} // namespace velmo::test
