// The real velmo records on a private desktop (Xvfb + openbox, a tray, a PulseAudio null sink)
// and is driven from its recording controls: the floating panel, the countdown, the area
// outline, the tray item, the global keys and `velmo --cli record`.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_pointer.h"
#include "recording_app.h"
#include "support/record_command.h"
#include "support/title_watch.h"
#include "test_paths.h"

#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using Instant = SteadyClock::time_point;

double secondsBetween(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

constexpr const char* kPanel = "Recording controls";

class RecordingControlsApp : public RecordingAppTest {
protected:
    void start(bool tray, bool compositor = false) {
        UiSession::Options options;
        options.tray = tray;
        options.compositor = compositor;
        startSession(options);
        if (!session) return;
        x11::Connection x(session->display());
        displayID = x11::Desktop(x).monitors().front().id;
    }

    // velmo with these settings and `source` as the last recording's.
    // With `accessible`, the pause button can be read (waitForPauseButton()).
    void launch(const std::string& source, bool countdown, const std::string& more,
                bool accessible = false) {
        writeSettings(R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":)" + source +
                      R"(,"mic":false,"systemAudio":false,"camera":false,"countdown":)" +
                      (countdown ? "true" : "false") + "}" + more + "}");
        ASSERT_TRUE(launchVelmo(accessible));
    }

    // Waits until the pause button reads `name` ("Resume" once paused); when it took effect.
    Instant waitForPauseButton(const std::string& name) {
        EXPECT_TRUE(pollUntil([&] { return showsButton(name); }, 60s)) << "no " << name;
        return SteadyClock::now();
    }

    void keys(const std::string& combination) { session->xdotool({"key", combination}); }
    // Starts a take with the start key; once it records, its folder, the panel and where the
    // panel stands; none when it didn't start or no panel showed.
    std::optional<UiSession::Geometry> recordWithKeys(std::filesystem::path& take,
                                                      std::string& panel) {
        keys("super+shift+r");
        take = waitForRecording(0);
        auto shown = take.empty() ? std::nullopt : session->waitForWindow(kPanel, 10s);
        if (!shown) return std::nullopt;
        panel = *shown;
        return session->geometry(panel);
    }
    // Stops with the global key. A press can be lost before the key grab is in place: the press
    // is repeated until the take is being saved.
    void stopWithKeys(const std::filesystem::path& take) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            keys("super+shift+s");
            if (pollUntil([&] { return std::filesystem::exists(take / "project.json"); }, 15s))
                return;
        }
    }

    Pixels rootPixels() {
        auto file = session->home().parent_path() / "root.rgb";
        runCapturing({"import", "-display", session->display(), "-window", "root", "-depth", "8",
                      "rgb:" + file.string()},
                     session->env(), 20s);
        return readRaw(file, kScreenWidth, kScreenHeight);
    }

    void click(int x, int y) {
        session->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        session->xdotool({"click", "1"});
    }

    std::uint32_t displayID = 0;
};

TEST_F(RecordingControlsApp, AnAreaTakeWithCountdownOutlineAndThePanel) {
    start(false);
    if (!session) return;
    const int ax = 300, ay = 200, aw = 640, ah = 360;
    std::ostringstream source;
    source << R"({"area":{"_0":)" << displayID << ",\"_1\":[[" << ax << "," << ay << "],[" << aw
           << "," << ah << "]]}}";
    launch(source.str(), true, R"(,"velmo.notchBar":false)", true);
    // A window inside the area, to show through it and take the clicks.
    auto below = std::make_unique<ChildProcess>(
        std::vector<std::string>{"xmessage", "-geometry", "200x100+360+250", "below"},
        ChildProcess::Options{session->env(), session->home().parent_path() / "xmessage.log", {}});
    ASSERT_TRUE(session->waitForWindow("xmessage", 20s));

    // Each count shows for a second: titles are noted as the server reports them.
    TitleWatch titles(session->display());
    const Instant asked = SteadyClock::now(); // the recording starts after this
    keys("super+shift+r");
    ASSERT_TRUE(pollUntil([&] { return titles.seen("Starting in 1…"); }, 60s))
        << titles.all() << "\n"
        << log();
    session->shot("root", "e2e-countdown");
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    for (const char* count : {"Starting in 3…", "Starting in 2…"})
        EXPECT_TRUE(titles.seen(count)) << count << " not in " << titles.all();
    EXPECT_FALSE(session->hasWindow("Starting in 1…"));

    // The panel: shown without taking the focus, on every desktop, clear of the area.
    auto panel = session->waitForWindow(kPanel, 10s);
    ASSERT_TRUE(panel);
    auto active = session->xdotool({"getactivewindow"});
    EXPECT_EQ(active.output.find(*panel), std::string::npos);
    auto desktop = runCapturing({"xprop", "-id", *panel, "_NET_WM_DESKTOP"}, session->env());
    EXPECT_NE(desktop.output.find("4294967295"), std::string::npos) << desktop.output;
    auto g = session->geometry(*panel);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 300);
    EXPECT_EQ(g->height, 230);
    EXPECT_TRUE(g->x + g->width < ax - 4 || g->x > ax + aw + 4 || g->y > ay + ah + 4)
        << g->x << "," << g->y;

    // The outline lies 1 to 3 pixels outside the area and covers none of it.
    auto outline = session->waitForWindow("Recorded area", 10s);
    ASSERT_TRUE(outline);
    session->shot("root", "e2e-outline-and-panel");
    auto root = rootPixels();
    ASSERT_FALSE(root.rgb.empty());
    const int midY = ay + ah / 2 + 60, midX = ax + aw / 2;
    for (auto [x, y, onLine] : std::vector<std::tuple<int, int, bool>>{{ax - 4, midY, false},
                                                                       {ax - 3, midY, true},
                                                                       {ax - 2, midY, true},
                                                                       {ax - 1, midY, false},
                                                                       {ax, midY, false},
                                                                       {midX, ay - 3, true},
                                                                       {midX, ay + ah + 1, true},
                                                                       {ax + aw + 1, midY, true},
                                                                       {ax + aw - 1, midY, false}})
        EXPECT_EQ(root.near(x, y, 8, 123, 230), onLine) << x << "," << y;
    // A click in the middle reaches the window below.
    session->xdotool({"mousemove", "--sync", "460", "300"});
    auto under = session->xdotool({"getmouselocation", "--shell"});
    auto at = under.output.find("WINDOW=");
    ASSERT_NE(at, std::string::npos);
    const std::string window = under.output.substr(at + 7, under.output.find('\n', at) - at - 7);
    EXPECT_NE(std::stoul(window), std::stoul(*outline));
    // The window under the pointer is xmessage's (or the window manager's frame around it).
    auto tree = runCapturing({"xwininfo", "-tree", "-id", window}, session->env());
    EXPECT_NE(tree.output.find("\"xmessage\""), std::string::npos) << tree.output;

    // Pause, resume and stop from the panel, each seen to take effect.
    const int rowY = g->y + 26;
    click(g->x + 195, rowY); // Pause
    const Instant paused = waitForPauseButton("Resume");
    std::this_thread::sleep_for(4s);
    session->shot(*panel, "e2e-panel-paused");
    const Instant resumeAsked = SteadyClock::now();
    click(g->x + 195, rowY); // Resume
    waitForPauseButton("Pause");
    std::this_thread::sleep_for(2s);
    click(g->x + 260, rowY); // Stop
    ASSERT_TRUE(pollUntil([&] { return !session->hasWindow(kPanel); }, 60s)) << log();
    const Instant stopped = SteadyClock::now();
    ASSERT_TRUE(saved(take)) << log();
    EXPECT_FALSE(session->hasWindow("Recorded area"));

    // The paused seconds are not in the movie: it is no longer than the time from asking to
    // record to the stop, less the pause, however slowly the clicks were handled.
    auto movie = take / "screen.mov";
    double seconds = movieDuration(movie);
    EXPECT_GT(seconds, 2.0);
    EXPECT_LT(seconds, secondsBetween(asked, stopped) - secondsBetween(paused, resumeAsked) + 0.05);

    // The first frame shows none of the countdown, which stood over the area's lower right.
    const auto first = firstFrame(movie, take / "first.rgb", aw, ah);
    ASSERT_FALSE(first.rgb.empty());
    // The countdown stood at (690, 390, 220, 220) of the screen.
    const auto where = first.sample(690 - ax, 390 - ay, 220, 220, first.at(aw - 2, ah - 2), 12, 3);
    ASSERT_GT(where.taken, 100u);
    EXPECT_GE(where.share(), 0.99) << where.alike << " of " << where.taken;
    below.reset();
    quit();
}

TEST_F(RecordingControlsApp, TakesArePausedAndStoppedByKeysTrayAndCommandLine) {
    start(true);
    if (!session) return;
    launch(R"({"display":{"_0":)" + std::to_string(displayID) + "}}", false, "", true);
    // Num Lock on: the keys still work.
    keys("Num_Lock");

    // Keys: start, pause and resume, stop, each seen to take effect.
    const Instant asked = SteadyClock::now();
    keys("super+shift+r");
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    EXPECT_TRUE(session->waitForWindow("Recording bar", 10s));
    session->shot("root", "e2e-recording-bar");
    std::this_thread::sleep_for(1s);
    keys("super+shift+p");
    const Instant paused = waitForPauseButton("Resume");
    std::this_thread::sleep_for(4s);
    const Instant resumeAsked = SteadyClock::now();
    keys("super+shift+p");
    waitForPauseButton("Pause");
    std::this_thread::sleep_for(1s);
    keys("super+shift+s");
    ASSERT_TRUE(pollUntil([&] { return !session->hasWindow("Recording bar"); }, 60s)) << log();
    const Instant stopped = SteadyClock::now();
    ASSERT_TRUE(saved(take)) << log();
    // The paused seconds are not in the movie, however slowly the keys arrived.
    EXPECT_LT(movieDuration(take / "screen.mov"),
              secondsBetween(asked, stopped) - secondsBetween(paused, resumeAsked) + 0.05);

    // The tray item stops.
    keys("super+shift+r");
    take = waitForRecording(1);
    ASSERT_FALSE(take.empty());
    std::this_thread::sleep_for(1s);
    auto trayer = session->xdotool({"search", "--class", "trayer"});
    std::optional<UiSession::Geometry> bar;
    std::istringstream ids(trayer.output);
    for (std::string id; std::getline(ids, id);)
        if (auto g = session->geometry(id); g && g->width > 0 && (!bar || g->width > bar->width))
            bar = g;
    ASSERT_TRUE(bar) << trayer.output;
    session->shot("root", "e2e-tray");
    // The only icon, at the right end of the tray.
    click(bar->x + bar->width - bar->height / 2, bar->y + bar->height / 2);
    ASSERT_TRUE(saved(take)) << log();

    // The command line pauses, resumes and stops.
    keys("super+shift+r");
    take = waitForRecording(2);
    ASSERT_FALSE(take.empty());
    for (const char* verb : {"pause", "resume", "stop"}) {
        std::this_thread::sleep_for(1s);
        auto r = recordCommand(verb, session->env());
        EXPECT_EQ(r.status, 0) << verb << ": " << r.output;
    }
    ASSERT_TRUE(saved(take)) << log();
    EXPECT_EQ(takeFolders(session->library()).size(), 3u);
    quit();
}

TEST_F(RecordingControlsApp, PanelKeepsPauseAndStopAndRestartsOnTheArmedPress) {
    start(false);
    if (!session) return;
    writeSettings(
        R"({"velmo.camTestPattern":true,"velmo.lastCapture":{"source":{"display":{"_0":)" +
        std::to_string(displayID) +
        R"(}},"mic":false,"systemAudio":false,"camera":true,"cameraID":"test-pattern","countdown":false}})");
    velmo = session->launch(VELMO_BINARY, {}, UiSession::accessibleEnv());
    ASSERT_TRUE(session->waitForWindow(kMainTitle, 60s)) << log();
    auto buttons = [&] { return session->accessible("names", "push button").output; };
    auto listed = [&](const std::string& name) {
        std::istringstream in(buttons());
        for (std::string line; std::getline(in, line);)
            if (line == name) return true;
        return false;
    };
    auto showing = [&](const std::string& name) {
        return pollUntil([&] { return listed(name); }, 30s);
    };

    std::filesystem::path take;
    std::string panel;
    auto g = recordWithKeys(take, panel);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->height, 380);
    // Recording, with the camera and the notch bar: the bar carries pause and stop.
    EXPECT_TRUE(showing("Pause")) << buttons();
    EXPECT_TRUE(showing("Stop recording")) << buttons();
    std::this_thread::sleep_for(1s);
    session->shot(panel, "e2e-panel-camera-recording");

    // The armed label lasts 3 s, which a busy machine's accessibility round trips can outlast:
    // the helper keeps the button it pressed and watches it, and the gesture is made again
    // when the label lapsed before it was seen or confirmed.
    auto gesture = [&](const char* verb) {
        return session->accessible({verb, "Restart", "Restart now?", "push button"}).status == 0;
    };
    // The armed label returns by itself; a press then arms again, and the armed press restarts.
    bool armed = false;
    for (int attempt = 0; attempt < 5 && !armed; ++attempt)
        armed = gesture("arm");
    ASSERT_TRUE(armed) << buttons();
    session->shot(panel, "e2e-panel-restart-armed");
    EXPECT_TRUE(showing("Restart")) << buttons();
    EXPECT_FALSE(listed("Restart now?"));
    auto restarting = [&] { return !std::filesystem::exists(take); };
    for (int attempt = 0; attempt < 5 && !restarting(); ++attempt) {
        // A confirmed restart keeps the armed label until the panel closes; a confirming press
        // that came after the label lapsed arms it again, and it lapses once more.
        if (gesture("confirm")) pollUntil([&] { return restarting() || listed("Restart"); }, 60s);
    }
    // The first take goes and a new one records.
    ASSERT_TRUE(pollUntil(
        [&] {
            auto all = takeFolders(session->library());
            std::error_code ec;
            return !std::filesystem::exists(take) && all.size() == 1 &&
                   std::filesystem::file_size(all.back() / "screen.mov", ec) > 2000;
        },
        60s))
        << log();
    auto again = takeFolders(session->library()).back();
    EXPECT_TRUE(session->waitForWindow(kPanel, 20s));
    stopWithKeys(again);
    ASSERT_TRUE(saved(again)) << log();
    quit();
}

// A click on the panel's background leaves the panel where it is, and moving the pointer after it
// takes nothing along; a drag there moves the panel with the pointer, from where the pointer was
// once it passed the drag distance.
TEST_F(RecordingControlsApp, AClickOnThePanelsFooterLeavesItInPlaceAndADragMovesIt) {
    start(false);
    if (!session) return;
    launch(R"({"display":{"_0":)" + std::to_string(displayID) + "}}", false,
           R"(,"velmo.notchBar":false)");
    auto started = recordCommand("start", session->env());
    ASSERT_EQ(started.status, 0) << started.output;
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    auto panel = session->waitForWindow(kPanel, 10s);
    ASSERT_TRUE(panel);
    const auto before = session->geometry(*panel);
    ASSERT_TRUE(before);
    session->shot(*panel, "e2e-panel-footer");
    x11::Connection connection(session->display());
    x11::Pointer pointer(connection);
    auto cursor = [&] {
        auto picture = pointer.cursor();
        return picture ? picture->serial : 0u;
    };
    auto moveTo = [&](int x, int y) {
        session->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    };
    // Two points of the footer's free stretch, between Restart and the prompter's button.
    const int y = before->y + before->height - 18;
    const int clickX = before->x + 200, dragX = before->x + 150;

    moveTo(clickX, y);
    const auto idle = cursor();
    session->xdotool({"click", "1"});
    // The drag starts elsewhere: a move the click left running would take the panel along.
    moveTo(dragX, y);
    session->xdotool({"mousedown", "1"});
    moveTo(dragX + 20, y);
    // The window manager shows its move cursor while it moves a window.
    const bool moving = pollUntil([&] { return cursor() != idle; }, 30s);
    auto during = session->geometry(*panel);
    ASSERT_TRUE(during);
    ASSERT_TRUE(moving) << "the drag began no move; the panel went from " << before->x << ","
                        << before->y << " to " << during->x << "," << during->y;
    EXPECT_EQ(during->x, before->x) << "the click moved the panel";
    EXPECT_EQ(during->y, before->y) << "the click moved the panel";
    moveTo(dragX + 20 - 300, y + 200);
    session->xdotool({"mouseup", "1"});
    UiSession::Geometry after;
    EXPECT_TRUE(pollUntil(
        [&] {
            after = session->geometry(*panel).value_or(after);
            return after.x == before->x - 300 && after.y == before->y + 200;
        },
        30s))
        << "from " << before->x << "," << before->y << " to " << after.x << "," << after.y;
    EXPECT_EQ(after.width, before->width);
    EXPECT_EQ(after.height, before->height);

    auto stopped = recordCommand("stop", session->env());
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    ASSERT_TRUE(saved(take)) << log();
    quit();
}

TEST_F(RecordingControlsApp, ClosingTheWindowKeepsLinksAndShortcutsWorking) {
    start(false);
    if (!session) return;
    launch(R"({"display":{"_0":)" + std::to_string(displayID) + "}}", false, "");
    session->key(mainWindow, "alt+F4");
    ASSERT_TRUE(pollUntil([&] { return !session->hasWindow(kMainTitle); }, 30s));
    EXPECT_TRUE(velmo->running());

    // A link still starts a recording, and the window comes back when it is saved.
    auto link = runCapturing({VELMO_BINARY, "--open-url", "velmo://record/start"}, session->env());
    EXPECT_EQ(link.status, 0) << link.output;
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    stopWithKeys(take);
    ASSERT_TRUE(saved(take)) << log();

    // Closed again, a second velmo brings it back.
    auto window = session->waitForWindow(kMainTitle, 30s);
    ASSERT_TRUE(window);
    session->key(*window, "alt+F4");
    ASSERT_TRUE(pollUntil([&] { return !session->hasWindow(kMainTitle); }, 30s));
    auto second = runCapturing({VELMO_BINARY}, session->env());
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(session->waitForWindow(kMainTitle, 30s));
    EXPECT_TRUE(velmo->running());
    quit();
}

// Every sheet that a global key or a link opens takes the keyboard, though another program had
// it: one Escape closes it. A start with nothing recorded before opens the new-recording sheet,
// and so does one whose saved area's display is gone (the area doesn't fit the one left).
TEST_F(RecordingControlsApp, SheetsOpenedByKeysAndLinksTakeTheKeyboard) {
    start(false);
    if (!session) return;
    const std::string goneArea = R"({"area":{"_0":4000000,"_1":[[100,100],[3000,2000]]}})";
    const struct {
        const char* name;
        std::string lastSource;
        bool link;
    } cases[] = {
        {"key, nothing recorded yet", "", false},
        {"link, nothing recorded yet", "", true},
        {"key, an area whose display is gone", goneArea, false},
        {"link, an area whose display is gone", goneArea, true},
    };
    auto elsewhere = std::make_unique<ChildProcess>(
        std::vector<std::string>{"xmessage", "-geometry", "300x100+100+700", "elsewhere"},
        ChildProcess::Options{session->env(), session->home().parent_path() / "xmessage.log", {}});
    auto other = session->waitForWindow("xmessage", 20s);
    ASSERT_TRUE(other);
    auto active = [&] {
        auto r = session->xdotool({"getactivewindow"});
        return r.output.substr(0, r.output.find('\n'));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (velmo) quit();
        if (c.lastSource.empty()) {
            writeSettings(R"({"velmo.allowLinks":true})");
            ASSERT_TRUE(launchVelmo());
        } else {
            launch(c.lastSource, false, "");
        }
        // The user works in another program.
        session->xdotool({"windowactivate", "--sync", *other});
        ASSERT_TRUE(pollUntil([&] { return active() == *other; }, 30s));
        if (c.link) {
            auto r =
                runCapturing({VELMO_BINARY, "--open-url", "velmo://record/start"}, session->env());
            EXPECT_EQ(r.status, 0) << r.output;
        } else {
            keys("super+shift+r");
        }
        auto sheet = session->waitForWindow("New recording", 60s);
        ASSERT_TRUE(sheet) << log();
        EXPECT_TRUE(pollUntil([&] { return active() == *sheet; }, 30s))
            << active() << " is active, the sheet is " << *sheet;
        keys("Escape");
        EXPECT_TRUE(pollUntil([&] { return !session->hasWindow("New recording"); }, 30s)) << log();
        EXPECT_TRUE(takeFolders(session->library()).empty());
    }
    quit();
}

// A click on Pause or Resume takes the keyboard out of the private notes: what is typed next
// never lands in them, and a click into them takes typing again.
TEST_F(RecordingControlsApp, AClickOnPauseOrResumeTakesTheKeyboardOutOfTheNotes) {
    start(false);
    if (!session) return;
    launch(R"({"display":{"_0":)" + std::to_string(displayID) + "}}", false,
           R"(,"velmo.notchBar":false)", true);
    std::filesystem::path take;
    std::string panel;
    auto g = recordWithKeys(take, panel);
    ASSERT_TRUE(g);
    auto notes = [&] {
        std::ifstream in(session->settingsFile());
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        return parsed.is_object() && parsed.contains("velmo.notes") &&
                       parsed["velmo.notes"].is_string()
                   ? parsed["velmo.notes"].get<std::string>()
                   : std::string();
    };
    // Typed into the notes once a click put the keyboard there.
    auto typeIntoNotes = [&](const std::string& text, const std::string& whole) {
        for (int attempt = 0; attempt < 3 && notes() != whole; ++attempt) {
            click(g->x + g->width / 2, g->y + g->height / 2);
            session->xdotool({"type", "--delay", "50", text});
            pollUntil([&] { return notes() == whole; }, 20s);
        }
        return notes() == whole;
    };
    ASSERT_TRUE(typeIntoNotes("abc", "abc")) << notes();
    auto clickButton = [&](const std::string& name) {
        auto box = session->accessible("find", name, "push button");
        int x = 0, y = 0, w = 0, h = 0;
        if (box.status != 0 || std::sscanf(box.output.c_str(), "%d %d %d %d", &x, &y, &w, &h) != 4)
            return false;
        click(x + w / 2, y + h / 2);
        return true;
    };
    ASSERT_TRUE(clickButton("Pause")) << log();
    waitForPauseButton("Resume");
    session->xdotool({"type", "--delay", "50", "xyz"});
    ASSERT_TRUE(clickButton("Resume")) << log();
    waitForPauseButton("Pause");
    session->xdotool({"type", "--delay", "50", "123"});
    // The notes still take typing after a click into them: what came before that reached them
    // would show first.
    EXPECT_TRUE(typeIntoNotes("def", "abcdef")) << notes();
    stopWithKeys(take);
    ASSERT_TRUE(saved(take)) << log();
    EXPECT_EQ(notes(), "abcdef");
    quit();
}

TEST_F(RecordingControlsApp, WithACompositorTheWindowsAreTranslucent) {
    start(false, true);
    if (!session) return;
    launch(R"({"display":{"_0":)" + std::to_string(displayID) + "}}", true, "");
    keys("super+shift+r");
    auto counting = session->waitForWindow("Starting in 2…", 30s);
    ASSERT_TRUE(counting) << log();
    session->shot("root", "e2e-countdown-composited");
    auto depth = [&](const std::string& window) {
        auto info = runCapturing({"xwininfo", "-id", window}, session->env());
        auto at = info.output.find("Depth: ");
        return at == std::string::npos ? 0 : std::atoi(info.output.c_str() + at + 7);
    };
    // An alpha channel to blend with: 32 bits deep.
    EXPECT_EQ(depth(*counting), 32);
    auto panel = session->waitForWindow(kPanel, 10s);
    ASSERT_TRUE(panel);
    EXPECT_EQ(depth(*panel), 32);
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    session->shot("root", "e2e-recording-composited");
    auto r = recordCommand("stop", session->env());
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(saved(take)) << log();
    quit();
}

// `velmo record stop` while `velmo record start` still waits for its take to begin calls the take
// off: no take is kept, the start says so, and the next start records.
TEST_F(RecordingControlsApp, AStopRightAfterTheStartCallsTheTakeOff) {
    start(false);
    if (!session) return;
    launch(R"({"display":{"_0":)" + std::to_string(displayID) + "}}", true, "");
    auto record = [&](const char* verb) {
        auto result = recordCommand(verb, session->env());
        EXPECT_EQ(result.status, 0) << result.output;
    };
    auto recordAndStop = [&](std::size_t before) {
        auto take = waitForRecording(before);
        ASSERT_FALSE(take.empty());
        record("stop");
        EXPECT_TRUE(saved(take)) << log();
    };
    // A start returns once its take records, after the countdown: it runs beside the test.
    auto startAside = [&] {
        return std::async(std::launch::async,
                          [&] { return recordCommand("start", session->env()); });
    };

    // How long a start takes to show its countdown here and now.
    const Instant asked = SteadyClock::now();
    double toCountdown = 0;
    {
        TitleWatch titles(session->display());
        auto starting = startAside();
        ASSERT_TRUE(pollUntil([&] { return titles.seen("Starting in 3…"); }, 60s)) << log();
        toCountdown = secondsBetween(asked, SteadyClock::now());
        const auto started = starting.get();
        EXPECT_EQ(started.status, 0) << started.output;
    }
    recordAndStop(0);

    // The stop comes once the start is under way (its take folder is there).
    auto starting = startAside();
    ASSERT_TRUE(pollUntil([&] { return takeFolders(session->library()).size() == 2; }, 60s))
        << log();
    record("stop");
    const auto calledOff = starting.get();
    EXPECT_EQ(calledOff.status, 1) << calledOff.output;
    EXPECT_EQ(calledOff.output, "velmo: The recording was called off before it began.\n");
    // Four times as long as a countdown took to show: a take the stop missed would be counting
    // down or recording by now. Only the first take is in the library.
    std::this_thread::sleep_for(std::chrono::milliseconds(int(4000 * toCountdown) + 1000));
    EXPECT_TRUE(pollUntil([&] { return takeFolders(session->library()).size() == 1; }, 60s))
        << log();

    // Idle: the next start counts down and records.
    record("start");
    recordAndStop(1);
    EXPECT_EQ(takeFolders(session->library()).size(), 2u);
    quit();
}

} // namespace
} // namespace velmo::test
