// The real velmo reads settings.json again before it acts on a link: links turned off in the file
// by hand while it runs are refused at once, also when the edit left the file unreadable, and a
// start or a save that fails is an error for `velmo --cli record start` and `stop`.

#include "platform/desktop/instance_link.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "support/lock_taker.h"
#include "support/planted_entry.h"
#include "support/record_command.h"
#include "support/temp_dir.h"
#include "test_paths.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace velmo::test {
namespace {

class LinkSettingsApp : public RecordingAppTest {
protected:
    void SetUp() override {
        startSession();
        if (!session) return;
        // The app waits at its take's lock file until the planted link is in place, so the
        // hostile user wins the race however busy the machine is.
        seam = std::make_unique<LockTaker>(
            session->home().parent_path() / "seam", [this](const std::string& name) {
                PlantedEntry* planted = planting;
                if (name == ".recording.lock" && planted)
                    pollUntil([&] { return planted->planted(); }, std::chrono::seconds(8));
                return false;
            });
        launchEnv = {seam->environment()};
    }

    RunResult recordStart() {
        auto env = session->env();
        env.push_back(seam->environment());
        return recordCommand("start", env);
    }

    // The app the command started: the one listening on the instance socket.
    std::optional<pid_t> instance() {
        const auto socket = InstanceLink::socketPath(
            InstanceLink::folderFor(session->runtime(), session->display()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        socket.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
        std::optional<pid_t> pid;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0)
            pid = cred.pid;
        ::close(fd);
        return pid;
    }

    // Ends the app the command started, as the desktop would.
    void endInstance() {
        const auto pid = instance();
        ASSERT_TRUE(pid) << "no app listens";
        ::kill(*pid, SIGTERM);
        EXPECT_TRUE(pollUntil([&] { return !processRuns(*pid); }, std::chrono::seconds(60)));
    }

    // A start over a link planted as its movie fails with the app's sentence and writes nothing
    // through it; after `afterFailure`, a start records and a stop saves, each told once done.
    void recordCommandsTellHowTheyWent(const std::function<void()>& afterFailure) {
        std::filesystem::create_directories(session->library());
        const auto victim = session->home().parent_path() / "victim";
        std::ofstream(victim) << "keep";
        {
            PlantedEntry planted({.watched = session->library(),
                                  .when = PlantedEntry::When::inNewFolder,
                                  .name = "screen.mov",
                                  .kind = PlantedEntry::Kind::link,
                                  .victim = victim});
            planting = &planted;
            auto r = recordStart();
            planting = nullptr;
            const auto told = seam->told();
            EXPECT_NE(std::find(told.begin(), told.end(), ".recording.lock"), told.end());
            ASSERT_TRUE(planted.planted());
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("screen.mov"), std::string::npos) << r.output;
        }
        std::ifstream kept(victim);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
        afterFailure();

        const auto before = takeFolders(session->library()).size();
        auto started = recordStart();
        EXPECT_EQ(started.status, 0) << started.output;
        auto take = waitForRecording(before);
        ASSERT_FALSE(take.empty());
        auto stopped = recordCommand("stop", session->env());
        EXPECT_EQ(stopped.status, 0) << stopped.output;
        EXPECT_TRUE(std::filesystem::exists(take / "project.json")) << "told before it was saved";
    }

    std::unique_ptr<LockTaker> seam;
    std::atomic<PlantedEntry*> planting{nullptr};

    // The last request: the whole first screen, without a countdown.
    std::string lastCapture() {
        x11::Connection x(session->display());
        const std::uint32_t display = x11::Desktop(x).monitors().front().id;
        return R"("velmo.lastCapture":{"source":{"display":{"_0":)" + std::to_string(display) +
               R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":false})";
    }
};

TEST_F(LinkSettingsApp, LinksFollowTheFileAndAStartThatFailsSaysSo) {
    if (!session) return;
    x11::Connection x(session->display());
    const std::uint32_t display = x11::Desktop(x).monitors().front().id;
    // The last request names an area no screen has.
    const std::string lastCapture = R"("velmo.lastCapture":{"source":{"area":{"_0":)" +
                                    std::to_string(display) +
                                    R"(,"_1":[[5000000,0],[400,300]]}},"mic":false,)"
                                    R"("systemAudio":false,"camera":false,"countdown":false})";
    writeSettings(R"({"velmo.allowLinks":true,)" + lastCapture + "}");
    ASSERT_TRUE(launchVelmo());

    auto r = recordStart();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output, "velmo: That area is not valid. Choose the area again.\n");

    // The user turns links off in the file, as a text editor writes it in place.
    writeSettings(R"({"velmo.allowLinks":false,)" + lastCapture + "}");
    r = recordStart();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("doesn't let links control recording"), std::string::npos) << r.output;
    EXPECT_TRUE(takeFolders(session->library()).empty());
    EXPECT_TRUE(velmo->running());
    quit();
}

// The user turns links off by hand and leaves a trailing comma: links are refused and say why,
// and nothing the app stores meanwhile (a start by the global key stores its request) replaces
// the file or turns links back on.
TEST_F(LinkSettingsApp, AnUnreadableSettingsFileRefusesLinksAndStaysAsWritten) {
    if (!session) return;
    writeSettings(R"({"velmo.allowLinks":true,)" + lastCapture() + "}");
    ASSERT_TRUE(launchVelmo());
    const std::string edit = R"({"velmo.allowLinks":false,)" + lastCapture() + ",}";
    writeSettings(edit);

    auto r = recordStart();
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("can't read its settings"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("is damaged"), std::string::npos) << r.output;
    EXPECT_TRUE(takeFolders(session->library()).empty());

    session->xdotool({"key", "super+shift+r"});
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    session->xdotool({"key", "super+shift+s"});
    EXPECT_TRUE(saved(take)) << log();
    std::ifstream in(session->settingsFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), edit);
    for (const auto& name : namesIn(session->configDir()))
        EXPECT_NE(name.rfind("settings.json.", 0), 0u) << name << ": the edit was moved aside";
    quit();
}

// `velmo --cli record start` and `stop` wait for the app to say how the start and the save went:
// a preparation that fails (another entry already under the movie's name) ends the command with
// status 1 and the app's sentence; a start that records and a stop that saves end it with 0, the
// stop once the take is saved.
TEST_F(LinkSettingsApp, RecordCommandsTellHowTheStartAndTheSaveWent) {
    if (!session) return;
    writeSettings(R"({"velmo.allowLinks":true,)" + lastCapture() + "}");
    ASSERT_TRUE(launchVelmo());
    recordCommandsTellHowTheyWent([] {});
    quit();
}

// The same with no app running: the command starts one and waits for it to say how the start
// went. It is ended after the failed start, so the next start starts it again.
TEST_F(LinkSettingsApp, RecordStartWithNoAppRunningTellsHowTheStartWent) {
    if (!session) return;
    writeSettings(R"({"velmo.allowLinks":true,)" + lastCapture() + "}");
    recordCommandsTellHowTheyWent([this] { endInstance(); });
    endInstance();
}

// With the app just stopped (its window coming back and opening the take) and the machine busy,
// a start sent at once is taken once the app is free: both commands end with status 0 and two
// takes are saved. Each command is sent once, as a user would.
TEST_F(LinkSettingsApp, AStartRightAfterAStopIsTakenOnABusyMachine) {
    if (!session) return;
    writeSettings(R"({"velmo.allowLinks":true,)" + lastCapture() + "}");
    ASSERT_TRUE(launchVelmo());
    const auto once = [&](const char* verb) {
        return runCapturing({VELMO_BINARY, "--cli", "record", verb}, session->env(),
                            std::chrono::minutes(4));
    };
    std::vector<std::unique_ptr<ChildProcess>> busy;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
        busy.push_back(std::make_unique<ChildProcess>(std::vector<std::string>{"yes"},
                                                      ChildProcess::Options{}));
    auto started = once("start");
    EXPECT_EQ(started.status, 0) << started.output;
    const auto first = waitForRecording(0);
    ASSERT_FALSE(first.empty());
    auto stopped = once("stop");
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    auto again = once("start");
    EXPECT_EQ(again.status, 0) << again.output << log();
    const auto second = waitForRecording(1);
    ASSERT_FALSE(second.empty());
    stopped = once("stop");
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    busy.clear(); // ended by their pids
    EXPECT_TRUE(saved(first));
    EXPECT_TRUE(saved(second));
    EXPECT_EQ(takeFolders(session->library()).size(), 2u);
    quit();
}

} // namespace
} // namespace velmo::test
