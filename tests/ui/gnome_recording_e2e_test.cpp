// The real velmo through XWayland on a headless GNOME desktop (gnome-shell, its portal and
// PipeWire): the area picker shows the desktop's own picture of the screen, and the recording
// panel stands at the top right of the screen's free area.

#include "recording_app.h"
#include "support/gnome_session.h"
#include "support/temp_dir.h"
#include "test_paths.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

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
              "VELMO_LIBRARY=" + (dir / "library").string(), std::string("QT_QPA_PLATFORM=")})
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
        auto main = waitForWindow("Brisora Recorder");
        if (main.empty()) return {};
        key(main, "alt+r");
        xdotool({"key", "Return"});
        return waitForWindow("New recording");
    }
    std::string log() const {
        std::ifstream in(dir / "velmo.log");
        return std::string(std::istreambuf_iterator<char>(in), {}) + gnome->logs();
    }

    std::unique_ptr<GnomeSession> gnome;
    TempDir dir;
    std::unique_ptr<ChildProcess> velmo;
};

TEST_F(GnomeApp, ThePickerShowsTheDesktopsPictureAndThePanelStandsTopRight) {
    auto sheet = openSheet("area");
    ASSERT_FALSE(sheet.empty()) << log();

    // Choosing the area asks the desktop for the screen; the picker shows its picture.
    auto answer = gnome->answerShareDialog(GnomeSession::Answer::share);
    key(sheet, "alt+a");
    ASSERT_EQ(answer->wait(120s), 0) << log();
    auto picker = waitForWindow("Choose the area to record");
    ASSERT_FALSE(picker.empty()) << log();
    // The picker takes the keyboard and the mouse once shown.
    std::this_thread::sleep_for(1s);
    auto shown = picture(picker, "gnome-area-picker", 1280, 720);
    ASSERT_FALSE(shown.rgb.empty());
    // GNOME's blue desktop under the picker's dimming, not XWayland's black.
    const unsigned char blue[] = {0, 20, 55};
    EXPECT_GT(shown.sample(100, 300, 1080, 350, blue, 60, 16).share(), 0.5) << log();

    xdotool({"mousemove", "300", "200", "mousedown", "1"});
    xdotool({"mousemove", "500", "300"});
    xdotool({"mousemove", "800", "500", "mouseup", "1"});
    xdotool({"key", "Return"});
    sheet = waitForWindow("New recording");
    ASSERT_FALSE(sheet.empty()) << log();

    // Recording: the panel stands 20 pixels in from the right and below the top bar.
    // A key pressed while the sheet is still coming back can go astray: pressed again then.
    std::string panel;
    for (int tries = 0; tries < 3 && panel.empty(); ++tries) {
        key(sheet, "Return");
        panel = waitForWindow("Recording controls", 20s);
    }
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
    // Stopped only once recording has begun: a stop while preparing calls the take off.
    EXPECT_TRUE(pollUntil(
        [&] {
            auto takes = takeFolders(dir / "library");
            return takes.size() == 1 && std::filesystem::exists(takes[0] / "progress.json");
        },
        120s))
        << log();
    auto stop = runCapturing({VELMO_BINARY, "--cli", "record", "stop"}, env());
    EXPECT_EQ(stop.status, 0) << stop.output;
    EXPECT_TRUE(pollUntil(
        [&] {
            auto takes = takeFolders(dir / "library");
            return takes.size() == 1 && std::filesystem::exists(takes[0] / "project.json");
        },
        60s))
        << log();
}

// Without a kept choice, Record has the desktop ask which screen to share, in a dialog tied to
// the sheet that asked.
TEST_F(GnomeApp, TheShareDialogOpensOverTheSheet) {
    auto sheet = openSheet("display");
    ASSERT_FALSE(sheet.empty()) << log();
    key(sheet, "Return");
    std::string parent;
    EXPECT_TRUE(pollUntil(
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
    auto stop = runCapturing({VELMO_BINARY, "--cli", "record", "stop"}, env());
    EXPECT_EQ(stop.status, 0) << stop.output;
}

} // namespace
} // namespace velmo::test
