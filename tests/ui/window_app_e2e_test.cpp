// The real velmo on a private desktop (Xvfb + openbox + D-Bus + PulseAudio), driven by xdotool.

#include "platform/desktop/instance_link.h"
#include "platform/x11/x11_connection.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "support/x_test_desktop.h"
#include "test_paths.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// Polls `done` every 100 ms for up to `timeout`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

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
        auto id = session->waitForWindow(kMainTitle, 60s);
        EXPECT_TRUE(id) << "no main window";
        return id.value_or("");
    }

    // The border and title bar the window manager drew around a window, once it has.
    struct FrameExtents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    std::optional<FrameExtents> frameExtents(const std::string& window) {
        auto r = runCapturing(
            {"xprop", "-display", session->display(), "-id", window, "_NET_FRAME_EXTENTS"}, {},
            10s);
        FrameExtents e;
        const auto equals = r.output.find('=');
        if (r.status != 0 || equals == std::string::npos ||
            std::sscanf(r.output.c_str() + equals + 1, " %d, %d, %d, %d", &e.left, &e.right, &e.top,
                        &e.bottom) != 4 ||
            e.top <= 0)
            return std::nullopt;
        return e;
    }

    // Where the window's content lies on the screen, as the X server has it (xdotool's own
    // reading counts the title bar's offset twice under a reparenting window manager).
    std::optional<std::pair<int, int>> contentOnScreen(const std::string& window) {
        auto r = runCapturing({"xwininfo", "-display", session->display(), "-id", window}, {}, 10s);
        int x = 0, y = 0;
        const auto atX = r.output.find("Absolute upper-left X:");
        const auto atY = r.output.find("Absolute upper-left Y:");
        if (r.status != 0 || atX == std::string::npos || atY == std::string::npos ||
            std::sscanf(r.output.c_str() + atX, "Absolute upper-left X: %d", &x) != 1 ||
            std::sscanf(r.output.c_str() + atY, "Absolute upper-left Y: %d", &y) != 1)
            return std::nullopt;
        return std::pair(x, y);
    }

    // The main window of the velmo with this process id, when it is mapped.
    std::optional<std::string> windowOf(const ChildProcess& process) {
        auto r = session->xdotool({"search", "--onlyvisible", "--pid",
                                   std::to_string(process.pid()), "--name", "^Brisora Recorder$"});
        std::istringstream lines(r.output);
        std::string id;
        if (r.status != 0 || !std::getline(lines, id) || id.empty()) return std::nullopt;
        return id;
    }
    // Starts velmo and waits for its own main window, also while another one is still quitting.
    std::string launchOwn() {
        velmo = session->launch(VELMO_BINARY);
        std::optional<std::string> id;
        EXPECT_TRUE(eventually([&] { return (id = windowOf(*velmo)).has_value(); }, 60s))
            << "no window of its own";
        return id.value_or("");
    }
    bool mapped(const std::string& window) {
        auto r = runCapturing({"xwininfo", "-display", session->display(), "-id", window}, {}, 10s);
        return r.output.find("IsViewable") != std::string::npos;
    }

    // Closes the running velmo's window with Alt+F4 and brings it back by starting velmo again,
    // which hands its request over and ends.
    void closeAndBringBack(const std::string& window) {
        // A key sent while the window manager is still taking the window on can go astray:
        // pressed again while the window stays.
        bool closed = false;
        for (int press = 0; press < 10 && !closed; ++press) {
            session->key(window, "alt+F4");
            closed = eventually([&] { return !mapped(window); }, 5s);
        }
        ASSERT_TRUE(closed) << "Alt+F4 didn't close it";
        ASSERT_TRUE(velmo->running()) << "closing the window ended velmo";
        auto again = runCapturing({VELMO_BINARY}, session->env());
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_TRUE(eventually([&] { return mapped(window); })) << "the window didn't come back";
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

    // A button showing only its symbol names itself when hovered, also while another program
    // has the keyboard: the library's folder button, at the sidebar's foot.
    ChildProcess other({"xmessage", "-geometry", "200x80+0+0", "Another program"},
                       {session->env(), {}, {}});
    auto otherWindow = session->waitForWindow("xmessage", 30s);
    ASSERT_TRUE(otherWindow);
    session->xdotool({"windowactivate", "--sync", *otherWindow});
    auto velmoWindows = [&] {
        auto r = session->xdotool({"search", "--onlyvisible", "--class", "velmo"});
        return std::count(r.output.begin(), r.output.end(), '\n');
    };
    const auto before = velmoWindows();
    session->xdotool({"mousemove", "--window", window, "192", std::to_string(g->height - 22)});
    session->xdotool({"mousemove", "--window", window, "200", std::to_string(g->height - 22)});
    EXPECT_TRUE(eventually([&] { return velmoWindows() > before; })) << "no tooltip";
    session->shot(window, "e2e-main-window-tooltip");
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

    // Twice the scale on a 1920 × 1080 screen, first with no kept place, then with the user's
    // 1400 × 850, then back at the normal scale: the whole frame, title bar included, is on the
    // screen every time, and the user's size comes back at the normal scale.
    session.reset();
    std::string skip;
    session = UiSession::start({.width = 1920, .height = 1080}, skip);
    ASSERT_TRUE(session) << skip;
    struct Start {
        const char* name;
        bool keep;          // the user's size is in the settings before this start
        const char* factor; // QT_SCALE_FACTOR
    };
    const Start starts[] = {{"first start at scale 2", false, "2"},
                            {"scale 2", true, "2"},
                            {"scale 1 after scale 2", false, "1"}};
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        if (start.keep)
            std::ofstream(session->settingsFile())
                << R"({"velmo.windowFrame.main":[60,40,1400,850,false]})";
        velmo = session->launch(VELMO_BINARY, {}, {std::string("QT_SCALE_FACTOR=") + start.factor});
        auto id = session->waitForWindow(kMainTitle, 60s);
        ASSERT_TRUE(id);
        // The window manager frames the window once it is mapped.
        std::optional<FrameExtents> frame;
        ASSERT_TRUE(eventually([&] { return (frame = frameExtents(*id)).has_value(); }));
        auto g = session->geometry(*id);
        const auto content = contentOnScreen(*id);
        ASSERT_TRUE(g && content);
        const auto [x, y] = *content;
        EXPECT_GE(x - frame->left, 0);
        EXPECT_GE(y - frame->top, 0) << "the title bar starts above the screen";
        EXPECT_LE(x + g->width + frame->right, 1920);
        EXPECT_LE(y + g->height + frame->bottom, 1080);
        if (std::string(start.factor) == "1") {
            EXPECT_EQ(std::pair(g->width, g->height), std::pair(1400, 850));
        }
        session->shot(*id, std::string("e2e-main-window-") + (start.keep ? "kept-" : "") +
                               "scale-" + start.factor);
        session->key(*id, "ctrl+q");
        EXPECT_EQ(velmo->wait(30s), 0);
        // Moved to fit the smaller screen, not by the user: the place they chose is kept.
        if (start.keep) {
            EXPECT_NE(readText(session->settingsFile()).find("[60,40,1400,850,false]"),
                      std::string::npos)
                << readText(session->settingsFile());
        }
    }
}

// A frame kept inside the screen comes back exactly where it was at any scale, though at twice
// the scale it leaves less room below it than a title bar is given when a window must be fitted.
TEST_F(WindowApp, AFrameInsideTheScreenComesBackWhereItWasAtEveryScale) {
    session.reset();
    std::string skip;
    session = UiSession::start({.width = 1920, .height = 1080}, skip);
    ASSERT_TRUE(session) << skip;
    struct Kept {
        int scale; // QT_SCALE_FACTOR
        int width, height;
    };
    // Each as large as the window can be made there.
    for (const Kept& kept : {Kept{1, 1100, 760}, Kept{2, 920, 500}}) {
        SCOPED_TRACE("scale " + std::to_string(kept.scale));
        const std::string frame =
            "[40,30," + std::to_string(kept.width) + "," + std::to_string(kept.height) + ",false]";
        std::ofstream(session->settingsFile()) << R"({"velmo.windowFrame.main":)" + frame + "}";
        velmo =
            session->launch(VELMO_BINARY, {}, {"QT_SCALE_FACTOR=" + std::to_string(kept.scale)});
        auto id = session->waitForWindow(kMainTitle, 60s);
        ASSERT_TRUE(id);
        // The frame's top left is the content's less the border and title bar the window
        // manager drew, all in the screen's pixels.
        std::optional<FrameExtents> extents;
        ASSERT_TRUE(eventually([&] { return (extents = frameExtents(*id)).has_value(); }));
        const auto content = contentOnScreen(*id);
        const auto g = session->geometry(*id);
        ASSERT_TRUE(content && g);
        const int s = kept.scale;
        EXPECT_EQ(std::tuple(content->first - extents->left, content->second - extents->top,
                             g->width, g->height),
                  std::tuple(40 * s, 30 * s, kept.width * s, kept.height * s));
        session->shot(*id, "e2e-main-window-kept-in-place-scale-" + std::to_string(s));
        session->key(*id, "ctrl+q");
        EXPECT_EQ(velmo->wait(30s), 0);
        EXPECT_NE(readText(session->settingsFile()).find(frame), std::string::npos)
            << readText(session->settingsFile());
    }
}

// Maximised, the window takes the whole available area: no maximum size holds it back, neither
// there nor when the user resizes it by hand.
TEST_F(WindowApp, AMaximisedWindowCoversTheAvailableArea) {
    std::ofstream(session->settingsFile()) << R"({"velmo.windowFrame.main":[40,30,900,700,true]})";
    auto window = launch();
    ASSERT_FALSE(window.empty());
    const auto hints =
        runCapturing({"xprop", "-display", session->display(), "-id", window, "WM_NORMAL_HINTS"},
                     {}, 10s)
            .output;
    EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;
    // The session's screen is 1600 × 1000 with no panels: all of it is available.
    std::optional<FrameExtents> frame;
    std::optional<UiSession::Geometry> g;
    EXPECT_TRUE(eventually([&] {
        frame = frameExtents(window);
        g = session->geometry(window);
        return frame && g && g->width + frame->left + frame->right >= 1600 &&
               g->height + frame->top + frame->bottom >= 1000;
    })) << "maximised to "
        << (g ? g->width : 0) << "x" << (g ? g->height : 0);
    session->shot(window, "e2e-main-window-maximised");
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

// Quit and start again at once: the new velmo waits for the one quitting to end and takes its
// place, and its window, closed, comes back when velmo is started once more.
TEST_F(WindowApp, TheWindowComesBackAfterAQuickRestart) {
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        auto window = launch();
        ASSERT_FALSE(window.empty());
        auto quitting = std::move(velmo);
        session->key(window, "ctrl+q");
        const auto id = launchOwn();
        ASSERT_FALSE(id.empty()) << "the velmo started at once shows no window";
        EXPECT_EQ(quitting->wait(30s), 0);
        session->xdotool({"windowsize", "--sync", id, "900", "650"});
        ASSERT_NO_FATAL_FAILURE(closeAndBringBack(id));
        session->key(id, "ctrl+q");
        ASSERT_EQ(velmo->wait(30s), 0);
    }
}

// Started again once the quit has ended, with the place the last one kept: its window, closed,
// comes back when velmo is started once more, again and again.
TEST_F(WindowApp, TheWindowComesBackAfterAQuitAndANewStart) {
    auto window = launch();
    ASSERT_FALSE(window.empty());
    session->key(window, "ctrl+q");
    ASSERT_EQ(velmo->wait(30s), 0);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto id = launchOwn();
        ASSERT_FALSE(id.empty());
        for (int close = 0; close < 3; ++close)
            ASSERT_NO_FATAL_FAILURE(closeAndBringBack(id));
        session->key(id, "ctrl+q");
        ASSERT_EQ(velmo->wait(30s), 0);
    }
}

// A user's velmo on another X display (a second seat, a remote or nested desktop) shares the
// runtime folder: it runs its own window there, which a velmo started there brings back, instead
// of handing over to the one on the first display and ending with nothing on its own.
TEST_F(WindowApp, EachDisplayHasItsOwnWindow) {
    const auto window = launch();
    ASSERT_FALSE(window.empty());
    std::string skip;
    auto other = UiSession::start({.sound = false}, skip);
    ASSERT_TRUE(other) << skip;
    std::vector<std::string> shared;
    for (const auto& entry : session->env())
        if (entry.starts_with("XDG_RUNTIME_DIR=")) shared.push_back(entry);
    auto there = other->launch(VELMO_BINARY, {}, shared);
    auto otherWindow = other->waitForWindow(kMainTitle, 60s);
    ASSERT_TRUE(otherWindow) << "no window on the other display";
    EXPECT_TRUE(mapped(window));
    // Closed there, it comes back there.
    other->key(*otherWindow, "alt+F4");
    ASSERT_TRUE(eventually([&] { return !other->hasWindow(kMainTitle); }))
        << "Alt+F4 didn't close it";
    std::vector<std::string> otherEnv = other->env();
    for (auto& entry : otherEnv)
        if (entry.starts_with("XDG_RUNTIME_DIR=")) entry = shared.front();
    auto again = runCapturing({VELMO_BINARY}, otherEnv);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(eventually([&] { return other->hasWindow(kMainTitle); }))
        << "the window didn't come back on its display";
    other->key(*otherWindow, "ctrl+q");
    EXPECT_EQ(there->wait(30s), 0);
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

TEST_F(WindowApp, SigtermEndsCleanly) {
    auto window = launch();
    ASSERT_FALSE(window.empty());
    ::kill(velmo->pid(), SIGTERM);
    EXPECT_EQ(velmo->wait(30s), 0);
}

// The instance folder is another user's, or a link to a folder: a velmo there could neither be
// reached nor keep a second one from starting, so none runs, the first no more than a second.
// Each says why in an alert and ends with status 1 once it is closed.
TEST_F(WindowApp, AnInstanceFolderNotOfThisUserStartsNoCopyAndSaysWhy) {
    namespace fs = std::filesystem;
    const fs::path folder = InstanceLink::folderFor(session->runtime(), session->display());
    const fs::path elsewhere = session->home() / "elsewhere";
    fs::create_directories(elsewhere);
    const struct {
        const char* name;
        std::function<bool()> plant; // false: can't be made here
    } cases[] = {
        {"another user's folder",
         [&] {
             fs::create_directories(folder);
             return ::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
         }},
        {"a link to a folder",
         [&] {
             fs::create_directory_symlink(elsewhere, folder);
             return true;
         }},
    };
    const std::string title = "Brisora Recorder can't start";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        if (!c.plant()) continue; // another user's folder needs root to make
        const auto alerts = [&] {
            auto r = session->xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
            std::vector<std::string> ids;
            std::istringstream lines(r.output);
            for (std::string id; std::getline(lines, id);)
                if (!id.empty()) ids.push_back(id);
            return ids;
        };
        auto first = session->launch(VELMO_BINARY);
        ASSERT_TRUE(eventually([&] { return alerts().size() == 1; }, 60s)) << "no alert";
        session->shot(alerts().front(), "e2e-instance-folder-refused");
        auto second = session->launch(VELMO_BINARY);
        ASSERT_TRUE(eventually([&] { return alerts().size() == 2; }, 60s))
            << "the second didn't say why";
        EXPECT_FALSE(session->hasWindow(kMainTitle)) << "a copy runs";
        for (const auto& alert : alerts())
            session->key(alert, "Escape");
        EXPECT_EQ(first->wait(30s), 1);
        EXPECT_EQ(second->wait(30s), 1);
        EXPECT_FALSE(fs::exists(elsewhere / "instance.lock")) << "nothing made through the link";
    }
}

TEST_F(WindowApp, InterruptedTakeGivesTheRecoveryNotice) {
    // A recording cut short: its movie is there, its document never was. A pipe in place of its
    // lock file is never waited on, so the recovery and the quit both end.
    auto folder = session->library() / "Velmo 2026-01-01 at 10.00.00";
    std::filesystem::create_directories(folder);
    writePatternMovie(folder / "screen.mov");
    ASSERT_EQ(::mkfifo((folder / ".recording.lock").c_str(), 0600), 0);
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

    // Links and `velmo --cli record` reach the running instance; links are off by default, so
    // the app says so, and the command line ends with the reason (a link opened by the desktop
    // has no one to read it).
    struct Way {
        std::vector<std::string> argv;
        int status;
    };
    const Way ways[] = {{{VELMO_BINARY, "--open-url", "velmo://record/start"}, 0},
                        {{VELMO_BINARY, "--cli", "record", "stop"}, 1}};
    for (const auto& way : ways) {
        auto handed = runCapturing(way.argv, session->env());
        EXPECT_EQ(handed.status, way.status) << handed.output;
        if (way.status != 0) {
            EXPECT_NE(handed.output.find("doesn't let links control recording"), std::string::npos)
                << handed.output;
        }
        auto notice = session->waitForWindow("Recording link blocked", 30s);
        ASSERT_TRUE(notice) << "no refusal notice for " << way.argv[1];
        session->shot(*notice, "e2e-link-refused");
        session->key(*notice, "Escape");
        EXPECT_TRUE(eventually([&] { return !session->hasWindow("Recording link blocked"); }));
    }
    // Not a link of ours: nothing happens, and the sender still ends at once.
    auto other = runCapturing({VELMO_BINARY, "--open-url", "velmo://other/start"}, session->env());
    EXPECT_EQ(other.status, 0);

    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
    EXPECT_FALSE(session->hasWindow("Recording link blocked"));
}

// An alert belongs to the main window: it comes up above it and takes the keyboard, also over
// a maximised window, and also when the window is brought back together with it (as after a
// recording, when the window returns with the recording's message).
TEST_F(WindowApp, AlertsComeUpAboveTheMaximisedWindowTheyBelongTo) {
    std::ofstream(session->settingsFile())
        << R"({"velmo.camTestPattern":true,"velmo.windowFrame.main":[0,0,1100,760,true]})";
    auto window = launch();
    ASSERT_FALSE(window.empty());
    auto property = [&](const std::string& id, const char* name) {
        return runCapturing({"xprop", "-display", session->display(), "-id", id, name}, {}, 10s)
            .output;
    };
    EXPECT_TRUE(eventually([&] {
        return property(window, "_NET_WM_STATE").find("MAXIMIZED_VERT") != std::string::npos;
    })) << "not maximised";
    auto isActive = [&](const std::string& id) {
        auto active = session->xdotool({"getactivewindow"});
        return active.status == 0 && active.output.find(id) == 0;
    };
    // Whether `upper` is stacked above `lower` (the root's list runs from the bottom up).
    auto above = [&](const std::string& upper, const std::string& lower) {
        auto r = runCapturing(
            {"xprop", "-display", session->display(), "-root", "_NET_CLIENT_LIST_STACKING"}, {},
            10s);
        std::vector<unsigned long> order;
        for (auto at = r.output.find("0x"); at != std::string::npos;
             at = r.output.find("0x", at + 2))
            order.push_back(std::stoul(r.output.substr(at), nullptr, 16));
        const auto place = [&](const std::string& id) {
            return std::find(order.begin(), order.end(), std::stoul(id)) - order.begin();
        };
        return place(upper) < std::ptrdiff_t(order.size()) && place(upper) > place(lower);
    };
    auto refusedLink = [&] {
        auto r = runCapturing({VELMO_BINARY, "--open-url", "velmo://record/start"}, session->env());
        EXPECT_EQ(r.status, 0) << r.output;
    };
    constexpr const char* kNotice = "Recording link blocked";

    for (const bool broughtBack : {false, true}) {
        SCOPED_TRACE(broughtBack ? "with the window brought back" : "over the shown window");
        if (broughtBack) {
            // Closed (the app keeps running), the notice arrives, and the window comes back.
            session->key(window, "alt+F4");
            ASSERT_TRUE(eventually([&] { return !session->hasWindow(kMainTitle); }));
            refusedLink();
            auto again = runCapturing({VELMO_BINARY}, session->env());
            EXPECT_EQ(again.status, 0) << again.output;
        } else {
            refusedLink();
        }
        auto notice = session->waitForWindow(kNotice, 30s);
        ASSERT_TRUE(notice) << "no notice";
        EXPECT_TRUE(eventually([&] { return isActive(*notice); })) << "the notice has no focus";
        EXPECT_TRUE(above(*notice, window)) << "the notice is beneath its window";
        EXPECT_NE(property(*notice, "WM_TRANSIENT_FOR").find("window id"), std::string::npos);
        session->shot(*notice, broughtBack ? "e2e-notice-window-back" : "e2e-notice-maximised");
        session->key(*notice, "Escape");
        EXPECT_TRUE(eventually([&] { return !session->hasWindow(kNotice); }));
    }
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

TEST_F(WindowApp, AShortcutHeldByAnotherProgramGivesTheNotice) {
    // Another program holds Super+Shift+S (key code 39 in the default keymap) before velmo starts.
    x11::Connection other(session->display());
    xcb_grab_key(other.get(), 1, other.root(), XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4, 39,
                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    test::roundTrip(other);
    auto window = launch();
    ASSERT_FALSE(window.empty());
    auto notice = session->waitForWindow("Recording shortcut in use", 30s);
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
