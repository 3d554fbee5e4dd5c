// Quitting the real velmo while its after-recording automation runs: the export or the script is
// ended, nothing partial stays in the export folder, nothing the script started outlives the
// application, and it ends with status 0. Ten rounds, quitting during the export and during the
// script in turn.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "support/record_command.h"
#include "test_paths.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The process ids the script noted: its own and its background child's, two a round.
std::vector<pid_t> notedPids(const fs::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> out;
    for (pid_t pid; in >> pid;)
        out.push_back(pid);
    return out;
}

// What the export folder holds that starts with a dot: an export's hidden temporary file.
std::vector<std::string> hiddenFiles(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().starts_with(".")) out.push_back(e.path().filename());
    return out;
}

class AutomationQuitApp : public RecordingAppTest {};

TEST_F(AutomationQuitApp, QuittingDuringTheAutomationEndsItCleanly) {
    startSession();
    if (!session) return;
    x11::Connection x(session->display());
    const auto displayID = x11::Desktop(x).monitors().front().id;
    const fs::path exports = session->home() / "exports";
    fs::create_directories(exports);
    const fs::path pids = session->home() / "pids";
    const fs::path script = session->home() / "publish.sh";
    std::ofstream(script) << "#!/bin/sh\nsleep 1000 &\necho \"$$ $!\" >> '" << pids.string()
                          << "'\nwait\n";
    fs::permissions(script, fs::perms::owner_all);

    for (int round = 0; round < 10; ++round) {
        const bool duringExport = round % 2 == 0;
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << (duringExport ? ", export" : ", script"));
        std::ostringstream settings;
        settings << R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":{"display":{"_0":)"
                 << displayID
                 << R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":false},)"
                 << R"("velmo.automation":{"enabled":true,"look":"","captions":false,)"
                 << R"("cleanVoice":false,"export":)" << (duringExport ? "true" : "false")
                 << R"(,"preset":"4k","folder":")" << exports.string() << R"(","script":")"
                 << script.string() << R"("}})";
        writeSettings(settings.str());
        ASSERT_TRUE(launchVelmo());
        const std::size_t notedBefore = notedPids(pids).size();

        auto start = recordCommand("start", session->env());
        ASSERT_EQ(start.status, 0) << start.output;
        const auto take = waitForRecording(std::size_t(round));
        ASSERT_FALSE(take.empty());
        std::this_thread::sleep_for(1s);
        auto stop = recordCommand("stop", session->env());
        ASSERT_EQ(stop.status, 0) << stop.output;

        // The export has written its hidden file, or the script has started its child.
        ASSERT_TRUE(pollUntil(
            [&] {
                return duringExport ? !hiddenFiles(exports).empty()
                                    : notedPids(pids).size() == notedBefore + 2;
            },
            120s))
            << log();
        auto window = session->waitForWindow(kMainTitle, 30s);
        ASSERT_TRUE(window) << log();
        // The gesture is repeated while the app runs (a key can land before the window has the
        // focus); one quit in progress ignores the others.
        std::optional<int> status;
        for (int tries = 0; tries < 12 && !status; ++tries) {
            session->key(*window, "ctrl+q");
            status = velmo->wait(5s);
        }
        ASSERT_TRUE(status) << "velmo did not quit\n" << log();
        EXPECT_EQ(*status, 0) << log();
        EXPECT_TRUE(hiddenFiles(exports).empty());
        for (pid_t pid : notedPids(pids))
            EXPECT_TRUE(pollUntil([pid] { return !processRuns(pid); }, 30s))
                << "process " << pid << " outlived velmo";
    }
}

} // namespace
} // namespace velmo::test
