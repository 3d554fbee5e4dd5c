// The real velmo on a private desktop (Xvfb + openbox + D-Bus + PulseAudio), driven by xdotool.

#include "platform/x11/x11_connection.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "support/x_test_desktop.h"
#include "test_paths.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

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

TEST_F(WindowApp, SizeAndPlaceAreKeptAndFitTheScreen) {
    auto window = launch();
    ASSERT_FALSE(window.empty());
    session->xdotool({"windowsize", "--sync", window, "1000", "700"});
    session->xdotool({"windowmove", "--sync", window, "150", "120"});
    auto before = session->geometry(window);
    ASSERT_TRUE(before);
    session->key(window, "ctrl+q");
    ASSERT_EQ(velmo->wait(30s), 0);
    window = launch();
    ASSERT_FALSE(window.empty());
    auto after = session->geometry(window);
    ASSERT_TRUE(after);
    EXPECT_EQ(std::tuple(after->x, after->y, after->width, after->height),
              std::tuple(before->x, before->y, before->width, before->height));
    session->key(window, "ctrl+q");
    ASSERT_EQ(velmo->wait(30s), 0);

    // Twice the scale on a 1920 × 1080 screen: the kept frame and the defaults are cut to it.
    for (bool kept : {true, false}) {
        session.reset();
        std::string skip;
        session = UiSession::start({.width = 1920, .height = 1080}, skip);
        ASSERT_TRUE(session) << skip;
        if (kept)
            std::ofstream(session->settingsFile())
                << R"({"velmo.windowFrame.main":[0,0,1100,760,false]})";
        velmo = session->launch(VELMO_BINARY, {}, {"QT_SCALE_FACTOR=2"});
        auto big = session->waitForWindow(kTitle, 60s);
        ASSERT_TRUE(big);
        auto g = session->geometry(*big);
        ASSERT_TRUE(g);
        EXPECT_GE(g->x, 0);
        EXPECT_GE(g->y, 0);
        EXPECT_LE(g->x + g->width, 1920) << kept;
        EXPECT_LE(g->y + g->height, 1080) << kept;
        session->shot(*big, kept ? "e2e-main-window-scale-2" : "e2e-main-window-scale-2-first");
        session->key(*big, "ctrl+q");
        EXPECT_EQ(velmo->wait(30s), 0);
    }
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

// Polls `done` every 100 ms for up to `timeout`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

TEST_F(WindowApp, OneInstanceTakesLinksAndComesToTheFront) {
    auto window = launch();
    ASSERT_FALSE(window.empty());
    // Registered as the handler of velmo:// links, with this very program.
    const auto entry = session->home().parent_path() / "data/applications/velmo.desktop";
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    const auto binary = std::filesystem::canonical(VELMO_BINARY).string();
    EXPECT_NE(text.str().find("Exec=\"" + binary + "\" --open-url %u\n"), std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("MimeType=x-scheme-handler/velmo;"), std::string::npos);

    // A second velmo brings the first back and ends.
    session->xdotool({"windowminimize", "--sync", window});
    auto isActive = [&] {
        auto active = session->xdotool({"getactivewindow"});
        return active.status == 0 && active.output.find(window) == 0;
    };
    ASSERT_TRUE(eventually([&] { return !isActive(); })) << "minimising didn't take the focus";
    auto second = runCapturing({VELMO_BINARY}, session->env());
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(eventually(isActive)) << "the first window is not in front again";
    EXPECT_TRUE(velmo->running());

    // Links and `velmo --cli record` reach the running instance; links are off by default.
    struct Way {
        std::vector<std::string> argv;
    };
    const Way ways[] = {{{VELMO_BINARY, "--open-url", "velmo://record/start"}},
                        {{VELMO_BINARY, "--cli", "record", "stop"}}};
    for (const auto& way : ways) {
        auto handed = runCapturing(way.argv, session->env());
        EXPECT_EQ(handed.status, 0) << handed.output;
        auto notice = session->waitForWindow("Recording recovered", 30s);
        ASSERT_TRUE(notice) << "no refusal notice for " << way.argv[1];
        session->shot(*notice, "e2e-link-refused");
        session->key(*notice, "Escape");
        EXPECT_TRUE(eventually([&] { return !session->hasWindow("Recording recovered"); }));
    }
    // Not a link of ours: nothing happens, and the sender still ends at once.
    auto other = runCapturing({VELMO_BINARY, "--open-url", "velmo://other/start"}, session->env());
    EXPECT_EQ(other.status, 0);

    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
    EXPECT_FALSE(session->hasWindow("Recording recovered"));
}

TEST_F(WindowApp, AShortcutHeldByAnotherProgramGivesTheNotice) {
    // Another program holds Super+Shift+S (key code 39 in the default keymap) before velmo starts.
    x11::Connection other(session->display());
    xcb_grab_key(other.get(), 1, other.root(), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4, 39,
                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    test::roundTrip(other);
    auto window = launch();
    ASSERT_FALSE(window.empty());
    auto notice = session->waitForWindow("Recording recovered", 30s);
    ASSERT_TRUE(notice) << "no shortcut notice";
    session->shot(*notice, "e2e-shortcut-notice");
    session->key(*notice, "Escape");
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

TEST(WindowAppNoDisplay, SaysWhatItNeedsAndExitsOne) {
    struct Case {
        const char* waylandDisplay;
        const char* sessionType;
        const char* needs;
    };
    for (const Case& c : {Case{"", "", "needs an X11 desktop session"},
                          Case{"", "x11", "needs an X11 desktop session"},
                          Case{"wayland-0", "", "needs XWayland on a Wayland desktop"},
                          Case{"", "wayland", "needs XWayland on a Wayland desktop"}}) {
        SCOPED_TRACE(std::string(c.waylandDisplay) + "|" + c.sessionType);
        auto result = runCapturing(
            {VELMO_BINARY},
            {"DISPLAY=", "QT_QPA_PLATFORM=", std::string("WAYLAND_DISPLAY=") + c.waylandDisplay,
             std::string("XDG_SESSION_TYPE=") + c.sessionType});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.output.find(c.needs), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("velmo --cli help"), std::string::npos);
    }
}

} // namespace
} // namespace velmo::test
