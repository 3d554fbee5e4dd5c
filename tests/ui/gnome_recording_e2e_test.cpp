// The real velmo through XWayland on a headless GNOME desktop (gnome-shell, its portal and
// PipeWire): the area picker shows the desktop's own picture of the screen, the area picked is
// what the take holds, the recording panel stands at the top right of the screen's free area,
// and the new-recording sheet has the desktop share nothing before Record.

#include "model/project.h"
#include "model/whole_file.h"
#include "recording_app.h"
#include "support/gnome_session.h"
#include "support/temp_dir.h"
#include "test_paths.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// X keysyms of the keys pressed through the desktop.
constexpr unsigned kReturn = 0xff0d, kEscape = 0xff1b, kShift = 0xffe1;

// The take's pictures are compared this many times smaller.
constexpr int kShrink = 5;

// The middle of the red pixels' columns, in pixels from the left; none when nothing is red.
std::optional<double> redCentre(const Pixels& p) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.near(x, y, 255, 0, 0, 90)) sum += x, ++count;
    if (count == 0) return std::nullopt;
    return sum / count + 0.5;
}

class GnomeApp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        gnome = GnomeSession::start(skip, {});
        if (!gnome) GTEST_SKIP() << skip;
    }
    void TearDown() override {
        if (velmo && velmo->running()) {
            ::kill(velmo->pid(), SIGTERM);
            velmo->wait(60s);
        }
    }

    std::vector<std::string> env() const {
        auto out = gnome->env();
        for (std::string e :
             {"HOME=" + (dir / "home").string(), "XDG_DATA_HOME=" + (dir / "data").string(),
              "XDG_CACHE_HOME=" + (dir / "cache").string(),
              "VELMO_CONFIG_DIR=" + (dir / "config").string(),
              "VELMO_LIBRARY=" + (dir / "library").string(), std::string("QT_QPA_PLATFORM="),
              // the preview's sentence is read through the accessibility tree
              std::string("QT_ACCESSIBILITY=1"), std::string("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")})
            out.push_back(e);
        return out;
    }
    RunResult xdotool(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        return runCapturing(args, gnome->env());
    }
    // The first shown X window with exactly this title, once there is one.
    std::string waitForWindow(const std::string& title,
                              std::chrono::milliseconds limit = 60s) const {
        std::string found;
        pollUntil(
            [&] {
                auto r = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
                found = r.status == 0 ? r.output.substr(0, r.output.find('\n')) : "";
                return !found.empty();
            },
            limit);
        return found;
    }
    void key(const std::string& window, const std::string& keys) const {
        xdotool({"windowactivate", "--sync", window});
        xdotool({"key", keys});
    }
    // Whether the desktop makes this window the active one, once it does.
    bool becomesActive(const std::string& window) const {
        return pollUntil(
            [&] {
                auto r = xdotool({"getactivewindow"});
                return r.status == 0 && r.output.substr(0, r.output.find('\n')) == window;
            },
            60s);
    }
    // The window's picture as RGB pixels, also saved among the UI shots as `name`.
    Pixels picture(const std::string& window, const std::string& name, int width, int height) {
        const auto raw = dir / (name + ".rgb");
        auto r = runCapturing({"import", "-window", window, "-depth", "8", "rgb:" + raw.string()},
                              gnome->env());
        EXPECT_EQ(r.status, 0) << r.output;
        if (auto folder = shotsFolder())
            runCapturing({"import", "-window", window, (*folder / (name + ".png")).string()},
                         gnome->env());
        return readRaw(raw, width, height);
    }
    // Starts velmo in `mode` (without sound or countdown) and opens the new-recording sheet
    // from the Recording menu; the sheet's window, or "" when none showed.
    std::string openSheet(const std::string& mode) {
        std::filesystem::create_directories(dir / "config");
        std::ofstream(dir / "config" / "settings.json")
            << R"({"velmo.countdown":false,"velmo.allowLinks":true,"velmo.mode":")" << mode
            << R"(","velmo.mic":false,"velmo.sys":false})";
        velmo = std::make_unique<ChildProcess>(std::vector<std::string>{VELMO_BINARY},
                                               ChildProcess::Options{env(), dir / "velmo.log", {}});
        return reopenSheet();
    }
    // Opens the sheet (again) from the main window of the running velmo: File, New Recording.
    std::string reopenSheet() {
        auto main = waitForWindow("Brisora Recorder");
        if (main.empty()) return {};
        // A key pressed while the window is still coming forward can go astray: pressed again.
        std::string sheet;
        for (int tries = 0; tries < 3 && sheet.empty(); ++tries) {
            key(main, "ctrl+n");
            sheet = waitForWindow("New recording", 20s);
        }
        return sheet;
    }
    // The description of velmo's control with this accessible name, as it reads now.
    std::string description(const std::string& name) const {
        auto r = runCapturing({"/usr/bin/python3", VELMO_SOURCE_DIR "/tests/support/accessible.py",
                               "description", name},
                              env(), 60s);
        return r.status == 0 ? r.output.substr(0, r.output.find('\n')) : "";
    }
    // Whether one of velmo's labels reads `text` (or holds it), once one does.
    bool showsLabel(const std::string& text) const {
        return pollUntil(
            [&] {
                auto r = runCapturing({"/usr/bin/python3",
                                       VELMO_SOURCE_DIR "/tests/support/accessible.py", "names",
                                       "label"},
                                      env(), 60s);
                return r.output.find(text) != std::string::npos;
            },
            120s);
    }
    // Whether the library holds one take being recorded, once it does.
    bool recordingOneTake() const {
        return pollUntil(
            [&] {
                auto takes = takeFolders(dir / "library");
                return takes.size() == 1 && std::filesystem::exists(takes[0] / "progress.json");
            },
            120s);
    }
    // Presses velmo's control with this accessible name and role, once one shows; whether one
    // did.
    bool press(const std::string& name, const std::string& role) const {
        return pollUntil(
            [&] {
                return runCapturing({"/usr/bin/python3",
                                     VELMO_SOURCE_DIR "/tests/support/accessible.py", "press", name,
                                     role},
                                    env(), 60s)
                           .status == 0;
            },
            60s);
    }
    // Where the window stands now, its frame left out.
    Rectangle geometry(const std::string& window) const {
        auto text = xdotool({"getwindowgeometry", window}).output;
        std::smatch m;
        if (!std::regex_search(text, m,
                               std::regex(R"(Position: (-?\d+),(-?\d+)[^]*Geometry: (\d+)x(\d+))")))
            return {};
        return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    }
    // Watches the desktop's session bus for screen casts asked of the portal or of mutter itself
    // (as the portal's GNOME part does), from when it returns.
    std::unique_ptr<ChildProcess> watchCasts() {
        std::string bus;
        for (const auto& e : gnome->env())
            if (e.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) bus = e.substr(e.find('=') + 1);
        auto watch = std::make_unique<ChildProcess>(
            std::vector<std::string>{
                "dbus-monitor", "--address", bus,
                "type='method_call',interface='org.freedesktop.portal.ScreenCast'",
                "type='method_call',interface='org.gnome.Mutter.ScreenCast'",
                "type='method_call',interface='org.gnome.Mutter.ScreenCast.Session'"},
            ChildProcess::Options{gnome->env(), castLog(), {}});
        // Once it monitors, the bus takes its name away.
        EXPECT_TRUE(pollUntil(
            [&] { return readFile(castLog()).find("NameLost") != std::string::npos; }, 60s))
            << readFile(castLog());
        return watch;
    }
    std::filesystem::path castLog() const { return dir / "casts.log"; }
    // The screen-cast methods called so far ("org.freedesktop.portal.ScreenCast.CreateSession").
    std::vector<std::string> castCalls() const {
        static const std::regex call(R"(interface=([A-Za-z.]+); member=(\w+))");
        std::vector<std::string> out;
        std::istringstream lines(readFile(castLog()));
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (line.rfind("method call", 0) == 0 && std::regex_search(line, m, call))
                out.push_back(m[1].str() + "." + m[2].str());
        }
        return out;
    }
    static std::string readFile(const std::filesystem::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    RunResult cli(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{VELMO_BINARY, "--cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCapturing(argv, env(), 5min);
    }
    std::string log() const {
        std::ifstream in(dir / "velmo.log");
        return std::string(std::istreambuf_iterator<char>(in), {}) + gnome->logs();
    }

    std::unique_ptr<GnomeSession> gnome;
    TempDir dir;
    std::unique_ptr<ChildProcess> velmo;
};

// After a display recording, the desktop's picture to pick an area on holds nothing of our
// windows; the area picked on it is what the take holds: its size, a window moving inside it, the
// pointer in the area's own coordinates; and the take exports.
TEST_F(GnomeApp, RecordsTheAreaPickedOnTheDesktopsPictureWithThePanelTopRight) {
    // A red window inside the area to come, moved while recording.
    auto mover = gnome->launch({"xmessage", "-name", "mover", "-bg", "red", "-fg", "red",
                                "-geometry", "80x60+330+320", "mover"},
                               "mover.log");
    std::string client;
    ASSERT_TRUE(pollUntil(
        [&] {
            auto r = xdotool({"search", "--onlyvisible", "--classname", "^mover$"});
            client = r.output.substr(0, r.output.find('\n'));
            return !client.empty();
        },
        60s))
        << log();
    xdotool({"windowmove", "--sync", client, "330", "320"});
    // The desktop's virtual keyboard loses the first keys while it comes up: it comes up now,
    // long before the keys that count.
    gnome->pressKey(kShift);
    // A display recording first, whose choice the desktop keeps: later it shares without asking.
    auto sheet = openSheet("display");
    ASSERT_FALSE(sheet.empty()) << log();
    auto answer = gnome->answerShareDialog(GnomeSession::Answer::share);
    key(sheet, "Return");
    ASSERT_EQ(answer->wait(120s), 0) << log();
    ASSERT_TRUE(recordingOneTake()) << log();
    ASSERT_EQ(cli({"record", "stop"}).status, 0) << log();
    const auto displayTake = takeFolders(dir / "library").at(0);
    ASSERT_TRUE(
        pollUntil([&] { return std::filesystem::exists(displayTake / "project.json"); }, 60s))
        << log();

    // Then the sheet again, switched to Area.
    sheet = reopenSheet();
    ASSERT_FALSE(sheet.empty()) << log();
    ASSERT_TRUE(press("Area", "radio button")) << log();
    const Rectangle stood = geometry(sheet);
    ASSERT_GT(stood.width, 0) << log();

    // Choosing the area has the desktop share the screen, without asking now; the picker shows
    // its picture.
    // A key pressed while the sheet is still coming forward can go astray: pressed again while
    // the sheet still stands.
    std::string picker;
    for (int tries = 0; tries < 3; ++tries) {
        key(sheet, "alt+a");
        // The sheet leaves as the picker comes.
        if (pollUntil([&] { return waitForWindow("New recording", 1s).empty(); }, 20s)) {
            picker = waitForWindow("Choose the area to record");
            break;
        }
    }
    ASSERT_FALSE(picker.empty()) << log();
    // The picker takes the keyboard and the mouse once shown.
    std::this_thread::sleep_for(1s);
    auto shown = picture(picker, "gnome-area-picker", 1280, 720);
    ASSERT_FALSE(shown.rgb.empty());
    // GNOME's blue desktop under the picker's dimming, not XWayland's black.
    const unsigned char blue[] = {0, 20, 55};
    EXPECT_GT(shown.sample(100, 300, 1080, 350, blue, 60, 16).share(), 0.5) << log();
    // Where the sheet stood, the desktop beneath, with no ghost of the sheet. Left out: GNOME's
    // banner at the top and the picker's own hint across the middle.
    constexpr int kBannerBottom = 120, kHintTop = 720 / 2 - 20, kHintBottom = 720 / 2 + 20;
    const int from = std::max(stood.y, kBannerBottom), to = std::min(stood.y + stood.height, 720);
    const auto above = shown.sample(stood.x, from, stood.width, kHintTop - from, blue, 60, 2);
    const auto below =
        shown.sample(stood.x, kHintBottom, stood.width, to - kHintBottom, blue, 60, 2);
    EXPECT_GT(above.taken + below.taken, std::size_t(stood.width * stood.height / 8));
    EXPECT_GT(double(above.alike + below.alike) / double(above.taken + below.taken), 0.99)
        << stood.x << "," << stood.y << " " << stood.width << "x" << stood.height << log();

    const Rectangle area{300, 200, 500, 300};
    xdotool({"mousemove", "300", "200", "mousedown", "1"});
    xdotool({"mousemove", "500", "300"});
    xdotool({"mousemove", "800", "500", "mouseup", "1"});
    // The picker's and the sheet's keys come from the desktop's keyboard, as a user's do: the
    // picker takes Return, then the sheet is back in front and one Return records.
    ASSERT_TRUE(becomesActive(picker)) << log();
    gnome->pressKey(kReturn);
    sheet = waitForWindow("New recording");
    ASSERT_FALSE(sheet.empty()) << log();
    ASSERT_TRUE(becomesActive(sheet)) << log();
    gnome->pressKey(kReturn);

    // Recording: the panel stands 20 pixels in from the right and below the top bar.
    const std::string panel = waitForWindow("Recording controls");
    ASSERT_FALSE(panel.empty()) << log();
    auto workArea = runCapturing({"xprop", "-root", "_NET_WORKAREA"}, gnome->env());
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(workArea.output, m, std::regex(R"(= (\d+), (\d+), (\d+), (\d+))")))
        << workArea.output;
    const int right = std::stoi(m[1]) + std::stoi(m[3]), top = std::stoi(m[2]);
    std::string geometry;
    EXPECT_TRUE(pollUntil(
        [&] {
            geometry = xdotool({"getwindowgeometry", panel}).output;
            return geometry.find("Position: " + std::to_string(right - 320) + "," +
                                 std::to_string(top + 20)) != std::string::npos;
        },
        30s))
        << geometry;
    // Moved only once recording has begun (a stop while preparing calls the take off), so the
    // first picture shows the window where it started.
    std::filesystem::path take;
    ASSERT_TRUE(pollUntil(
        [&] {
            auto takes = takeFolders(dir / "library");
            if (takes.size() != 2) return false;
            take = takes[0] == displayTake ? takes[1] : takes[0];
            return std::filesystem::exists(take / "progress.json");
        },
        120s))
        << log();
    constexpr int kSteps = 40, kFirstX = 330, kLastX = 690;
    for (int i = 0; i <= kSteps; ++i) {
        xdotool({"windowmove", client, std::to_string(kFirstX + (kLastX - kFirstX) * i / kSteps),
                 "320"});
        gnome->movePointer(350 + 400.0 * i / kSteps, 450);
        std::this_thread::sleep_for(50ms);
    }
    auto stop = cli({"record", "stop"});
    EXPECT_EQ(stop.status, 0) << stop.output;
    ASSERT_TRUE(pollUntil([&] { return std::filesystem::exists(take / "project.json"); }, 60s))
        << log();

    auto project = Project::load(take);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->recording.pixelSize, (Size{double(area.width), double(area.height)}));
    // Every picture shows the window inside the area, never going back, from where it started
    // to where it ended.
    auto all = moviePictures(take / "screen.mov", dir / "pictures.rgb", area.width / kShrink,
                             area.height / kShrink);
    ASSERT_GT(all.size(), 30u) << log();
    std::vector<double> centres;
    for (const auto& p : all) {
        auto centre = redCentre(p);
        ASSERT_TRUE(centre) << "picture " << centres.size() << " shows no window";
        centres.push_back(*centre);
    }
    // The desktop puts the window's frame where it is asked to; its red is 80 wide.
    auto expected = [&](int x) { return (x - area.x + 40) / double(kShrink); };
    EXPECT_NEAR(centres.front(), expected(kFirstX), 2);
    EXPECT_NEAR(centres.back(), expected(kLastX), 2);
    for (std::size_t i = 1; i < centres.size(); ++i)
        EXPECT_GE(centres[i], centres[i - 1] - 1) << "picture " << i;

    // The pointer walked from 50 to 450 across the area, 250 below its top.
    const auto& cursor = project->recording.cursor;
    ASSERT_GT(cursor.size(), 20u) << log();
    EXPECT_NEAR(cursor.back().x, 450.0 / area.width, 0.02);
    EXPECT_NEAR(cursor.back().y, 250.0 / area.height, 0.02);
    auto leftmost = std::min_element(cursor.begin(), cursor.end(),
                                     [](const auto& a, const auto& b) { return a.x < b.x; });
    EXPECT_NEAR(leftmost->x, 50.0 / area.width, 0.02);

    const auto out = dir / "area.mp4";
    auto exported = cli({"export", take.filename().string(), "--out", out.string()});
    ASSERT_EQ(exported.status, 0) << exported.output;
    EXPECT_GT(movieDuration(out), 3);

    // Escape from the desktop's keyboard cancels the picker, and one more closes the sheet.
    sheet = reopenSheet();
    ASSERT_FALSE(sheet.empty()) << log();
    picker.clear();
    for (int tries = 0; tries < 3 && picker.empty(); ++tries) {
        key(sheet, "alt+a");
        if (pollUntil([&] { return waitForWindow("New recording", 1s).empty(); }, 20s))
            picker = waitForWindow("Choose the area to record");
    }
    ASSERT_FALSE(picker.empty()) << log();
    ASSERT_TRUE(becomesActive(picker)) << log();
    gnome->pressKey(kEscape);
    sheet = waitForWindow("New recording");
    ASSERT_FALSE(sheet.empty()) << log();
    EXPECT_TRUE(waitForWindow("Choose the area to record", 1s).empty());
    ASSERT_TRUE(becomesActive(sheet)) << log();
    gnome->pressKey(kEscape);
    EXPECT_TRUE(pollUntil([&] { return waitForWindow("New recording", 1s).empty(); }, 60s))
        << log();
    EXPECT_EQ(takeFolders(dir / "library").size(), 2u);
}

// Opening the new-recording sheet shares nothing: its preview says why it shows no still, and
// only Record has the desktop ask which screen to share, in a dialog tied to the sheet that
// asked. The sheet opened again with the choice kept shares nothing either.
TEST_F(GnomeApp, TheSheetCastsNothingBeforeRecordAndTheDialogOpensOverIt) {
    auto watch = watchCasts();
    auto sheet = openSheet("display");
    ASSERT_FALSE(sheet.empty()) << log();
    auto saysWhy = [&] {
        std::string shown;
        EXPECT_TRUE(pollUntil(
            [&] {
                shown = description("Preview of what will be recorded");
                return shown == "Your desktop shares the screen only when you record, so there "
                                "is no preview here.";
            },
            60s))
            << shown;
    };
    saysWhy();
    EXPECT_EQ(castCalls(), std::vector<std::string>{}) << readFile(castLog());

    key(sheet, "Return");
    std::string parent;
    ASSERT_TRUE(pollUntil(
        [&] {
            parent = gnome->shareDialogParent();
            return !parent.empty();
        },
        60s))
        << log();
    EXPECT_EQ(std::stoul(parent, nullptr, 16), std::stoul(sheet)) << parent << " " << sheet;
    auto answer = gnome->answerShareDialog(GnomeSession::Answer::share);
    ASSERT_EQ(answer->wait(120s), 0) << log();
    ASSERT_FALSE(waitForWindow("Recording controls").empty()) << log();
    // The watch sees the cast that Record started.
    auto has = [&](const std::string& method) {
        auto calls = castCalls();
        return std::find(calls.begin(), calls.end(), method) != calls.end();
    };
    EXPECT_TRUE(pollUntil(
        [&] {
            return has("org.freedesktop.portal.ScreenCast.CreateSession") &&
                   has("org.freedesktop.portal.ScreenCast.Start") &&
                   has("org.gnome.Mutter.ScreenCast.Session.Start");
        },
        60s))
        << readFile(castLog());
    ASSERT_TRUE(pollUntil(
        [&] {
            auto takes = takeFolders(dir / "library");
            return takes.size() == 1 && std::filesystem::exists(takes[0] / "progress.json");
        },
        120s))
        << log();
    auto stop = cli({"record", "stop"});
    EXPECT_EQ(stop.status, 0) << stop.output;
    ASSERT_TRUE(pollUntil(
        [&] { return std::filesystem::exists(takeFolders(dir / "library")[0] / "project.json"); },
        60s))
        << log();

    const auto recorded = castCalls();
    sheet = reopenSheet();
    ASSERT_FALSE(sheet.empty()) << log();
    saysWhy();
    EXPECT_EQ(castCalls(), recorded) << readFile(castLog());
}

// The desktop's share dialog cancelled at Record, for a display and for a window: the sheet says
// why and takes the keys again, so one Escape closes it, and in another round one Return has the
// desktop ask again. Keys come from the desktop's keyboard, the last Escape through XTEST to
// whatever has the focus.
TEST_F(GnomeApp, TheSheetTakesTheKeysAgainAfterTheShareDialogIsCancelled) {
    // The desktop's virtual keyboard loses the first keys while it comes up.
    gnome->pressKey(kShift);
    const std::string declined = "Screen sharing was not allowed, so nothing was recorded.";
    auto saysDeclined = [&] { return showsLabel(declined); };
    // Record, with the desktop's dialog cancelled: whether the dialog showed, and the sheet came
    // back saying why and active. A round stops at its first failure, so a broken one ends well
    // within the test's time.
    auto recordCancelled = [&](const std::string& sheet, bool fromDesktop) {
        auto answer = gnome->answerShareDialog(GnomeSession::Answer::cancel);
        if (fromDesktop)
            gnome->pressKey(kReturn);
        else
            key(sheet, "Return");
        if (answer->wait(120s) != 0) {
            ADD_FAILURE() << "the desktop did not ask\n" << log();
            return false;
        }
        if (!saysDeclined()) {
            ADD_FAILURE() << "the sheet does not say why\n" << log();
            return false;
        }
        if (!becomesActive(sheet)) {
            ADD_FAILURE() << "the sheet is not active\n" << log();
            return false;
        }
        return true;
    };
    auto closes = [&] {
        if (pollUntil([&] { return waitForWindow("New recording", 1s).empty(); }, 60s)) return true;
        ADD_FAILURE() << "one Escape does not close the sheet\n" << log();
        return false;
    };
    for (const char* mode : {"display", "window"}) {
        SCOPED_TRACE(mode);
        if (velmo) {
            ::kill(velmo->pid(), SIGTERM);
            velmo->wait(60s);
        }
        auto sheet = openSheet(mode);
        ASSERT_FALSE(sheet.empty()) << log();
        if (!recordCancelled(sheet, false)) continue;
        const Rectangle stood = geometry(sheet);
        picture(sheet, std::string("gnome-sheet-declined-") + mode, stood.width, stood.height);
        gnome->pressKey(kEscape);
        if (!closes()) continue;

        sheet = reopenSheet();
        ASSERT_FALSE(sheet.empty()) << log();
        if (!recordCancelled(sheet, false)) continue;
        // Return asks again, and after that cancel the sheet still closes with Escape.
        if (!recordCancelled(sheet, true)) continue;
        xdotool({"key", "Escape"});
        if (!closes()) continue;
        EXPECT_TRUE(takeFolders(dir / "library").empty());
    }
}

// After Record the desktop's share dialog has the keyboard, not the library window beneath the
// sheet: one Escape from the desktop's keyboard cancels it, and the sheet says why.
TEST_F(GnomeApp, OneEscapeFromTheKeyboardCancelsTheShareDialog) {
    // The desktop's virtual keyboard loses the first keys while it comes up.
    gnome->pressKey(kShift);
    auto sheet = openSheet("display");
    ASSERT_FALSE(sheet.empty()) << log();
    ASSERT_TRUE(becomesActive(sheet)) << log();
    gnome->pressKey(kReturn);
    std::string dialog;
    ASSERT_TRUE(pollUntil(
        [&] {
            dialog = xdotool({"search", "--onlyvisible", "--name", "^Screen Share$"}).output;
            dialog = dialog.substr(0, dialog.find('\n'));
            return !dialog.empty();
        },
        120s))
        << log();
    const bool active = becomesActive(dialog);
    EXPECT_TRUE(active) << "the active window is " << xdotool({"getactivewindow"}).output << log();
    if (!active) {
        // Answered otherwise, so the app and the desktop end cleanly.
        gnome->answerShareDialog(GnomeSession::Answer::cancel)->wait(120s);
        return;
    }
    gnome->pressKey(kEscape);
    EXPECT_TRUE(showsLabel("Screen sharing was not allowed, so nothing was recorded.")) << log();
    EXPECT_TRUE(waitForWindow("Screen Share", 1s).empty());
    // The sheet has the keys again: one more Escape closes it.
    ASSERT_TRUE(becomesActive(sheet)) << log();
    gnome->pressKey(kEscape);
    EXPECT_TRUE(pollUntil([&] { return waitForWindow("New recording", 1s).empty(); }, 60s))
        << log();
    EXPECT_TRUE(takeFolders(dir / "library").empty());
}

// Where the desktop's screen cast can't leave our windows out, the sheet says what the take will
// show, and the panel is its status row alone: no picture of the take holds the notes.
TEST_F(GnomeApp, ADisplayTakeShowsThePanelsStatusRowAndNeverItsNotes) {
    std::filesystem::create_directories(dir / "config");
    std::ofstream(dir / "config" / "settings.json")
        << R"({"velmo.countdown":false,"velmo.allowLinks":true,"velmo.mode":"display",)"
        << R"("velmo.mic":false,)"
        << R"("velmo.sys":false,"velmo.notchBar":false,"velmo.notes":"Private: PIN 4711"})";
    velmo = std::make_unique<ChildProcess>(std::vector<std::string>{VELMO_BINARY},
                                           ChildProcess::Options{env(), dir / "velmo.log", {}});
    auto sheet = reopenSheet();
    ASSERT_FALSE(sheet.empty()) << log();
    const std::string says = "Saved on this computer. The recording shows Brisora Recorder’s "
                             "time, Pause and Stop; your notes, the prompter and its other "
                             "windows stay off the screen.";
    EXPECT_TRUE(showsLabel(says)) << log();
    const Rectangle stood = geometry(sheet);
    picture(sheet, "gnome-sheet-footer", stood.width, stood.height);
    auto answer = gnome->answerShareDialog(GnomeSession::Answer::share);
    key(sheet, "Return");
    ASSERT_EQ(answer->wait(120s), 0) << log();
    ASSERT_TRUE(recordingOneTake()) << log();
    const std::string panel = waitForWindow("Recording controls");
    ASSERT_FALSE(panel.empty()) << log();
    const Rectangle row = geometry(panel);
    EXPECT_EQ(row.width, 300);
    EXPECT_LT(row.height, 80);
    // The full panel would stand here, its notes below the row.
    const Rectangle full{row.x, row.y, 300, 230};
    std::this_thread::sleep_for(3s);
    picture(panel, "gnome-panel-status-only", row.width, row.height);
    ASSERT_EQ(cli({"record", "stop"}).status, 0) << log();
    const auto take = takeFolders(dir / "library").at(0);
    ASSERT_TRUE(pollUntil([&] { return std::filesystem::exists(take / "project.json"); }, 60s))
        << log();

    constexpr int kSmall = 4, kWidth = 1280 / kSmall, kHeight = 720 / kSmall;
    auto all = moviePictures(take / "screen.mov", dir / "pictures.rgb", kWidth, kHeight);
    ASSERT_GT(all.size(), 20u) << log();
    // The empty desktop's colour, from a corner nothing covers.
    const unsigned char* desk = all.back().at(kWidth / 2, kHeight - 4);
    const unsigned char background[3] = {desk[0], desk[1], desk[2]};
    const int below = (row.y + row.height) / kSmall + 2, bottom = (full.y + full.height) / kSmall;
    const int left = full.x / kSmall + 1, right = (full.x + full.width) / kSmall - 1;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Where the notes would be: the desktop.
        int taken = 0, desktop = 0;
        for (int y = below; y < bottom; ++y)
            for (int x = left; x < right; ++x, ++taken)
                desktop += all[i].near(x, y, background[0], background[1], background[2], 30);
        ASSERT_GT(taken, 1000);
        ASSERT_GE(double(desktop) / taken, 0.99) << "picture " << i << " shows the notes";
    }
    // The row itself is in the pictures, as the sheet said.
    int rowTaken = 0, rowDesktop = 0;
    for (int y = row.y / kSmall + 1; y < (row.y + row.height) / kSmall - 1; ++y)
        for (int x = left; x < right; ++x, ++rowTaken)
            rowDesktop += all.back().near(x, y, background[0], background[1], background[2], 30);
    ASSERT_GT(rowTaken, 100);
    EXPECT_LT(double(rowDesktop) / rowTaken, 0.9);
}

} // namespace
} // namespace velmo::test
