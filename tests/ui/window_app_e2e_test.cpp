// The real velmo on a private desktop (Xvfb + openbox + D-Bus + PulseAudio), driven by xdotool.

#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Brisora Recorder";

class WindowApp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        session = UiSession::start({}, skip);
        if (!session) GTEST_SKIP() << skip;
    }

    // Starts velmo and waits for its main window.
    std::string launch() {
        velmo = session->launch(VELMO_BINARY);
        auto id = session->waitForWindow(kTitle, 60s);
        EXPECT_TRUE(id) << "no main window";
        return id.value_or("");
    }

    std::unique_ptr<UiSession> session;
    std::unique_ptr<ChildProcess> velmo;
};

TEST_F(WindowApp, OpensTheMainWindowAndQuitsWithCtrlQ) {
    auto window = launch();
    ASSERT_FALSE(window.empty());
    auto g = session->geometry(window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 1100);
    // The menu bar is part of the window; its content area is at least the minimum.
    EXPECT_GE(g->height, 760);
    session->shot(window, "e2e-main-window");
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

TEST_F(WindowApp, SigtermEndsCleanly) {
    auto window = launch();
    ASSERT_FALSE(window.empty());
    ::kill(velmo->pid(), SIGTERM);
    EXPECT_EQ(velmo->wait(30s), 0);
}

TEST_F(WindowApp, InterruptedTakeGivesTheRecoveryNotice) {
    // A recording cut short: its movie is there, its document never was.
    auto folder = session->library() / "Velmo 2026-01-01 at 10.00.00";
    std::filesystem::create_directories(folder);
    writePatternMovie(folder / "screen.mov");
    auto window = launch();
    ASSERT_FALSE(window.empty());
    auto notice = session->waitForWindow("Recording recovered", 60s);
    ASSERT_TRUE(notice) << "no recovery notice";
    session->shot(*notice, "e2e-recovery-notice");
    EXPECT_TRUE(std::filesystem::exists(folder / "project.json"));
    session->key(*notice, "Escape");
    EXPECT_TRUE(velmo->running());
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

TEST(WindowAppNoDisplay, SaysSoAndExitsOne) {
    auto result =
        runCapturing({VELMO_BINARY}, {"DISPLAY=", "QT_QPA_PLATFORM=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("needs an X11 desktop session"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("velmo --cli help"), std::string::npos);
}

} // namespace
} // namespace velmo::test
