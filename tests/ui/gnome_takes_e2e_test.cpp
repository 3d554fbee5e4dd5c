// The real velmo records on GNOME as Debian 12 ships it (gnome-shell headless, its portal and
// PipeWire), running through XWayland as it does on a user's GNOME desktop; the test answers the
// share dialog, moves the pointer and checks the takes' pictures.

#include "model/project.h"
#include "platform/wayland/wayland_outputs.h"
#include "recording_app.h"
#include "support/gnome_session.h"
#include "support/scoped_env.h"
#include "test_paths.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1280, kHeight = 720;
// The pictures of a movie are compared at this size.
constexpr int kSmallWidth = 160, kSmallHeight = 90;

class GnomeRecordingApp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        gnome = GnomeSession::start(skip, {});
        if (!gnome) GTEST_SKIP() << skip;
        for (const char* folder : {"home", "config/velmo", "library"})
            std::filesystem::create_directories(dir / folder);
        ScopedEnv desktop(gnome->env());
        displayID = wayland::listOutputs().at(0).id;
    }

    void TearDown() override {
        if (velmo) {
            ::kill(velmo->pid(), SIGTERM);
            EXPECT_EQ(velmo->wait(60s), 0) << log();
        }
    }

    std::vector<std::string> env() const {
        auto out = gnome->env();
        out.insert(out.end(), {"HOME=" + (dir / "home").string(),
                               "XDG_CONFIG_HOME=" + (dir / "home" / ".config").string(),
                               "XDG_DATA_HOME=" + (dir / "home" / ".local").string(),
                               "VELMO_CONFIG_DIR=" + (dir / "config" / "velmo").string(),
                               "VELMO_LIBRARY=" + library().string(), "QT_QPA_PLATFORM=",
                               "PULSE_SERVER=unix:" + (dir / "no-sound-server").string(),
                               // velmo's log goes into velmo.log, for a failure message
                               "VELMO_LOG_STDERR=1"});
        return out;
    }
    std::filesystem::path library() const { return dir / "library"; }

    // The last recording request: the whole display, without sound or countdown.
    void writeSettings() {
        std::ofstream(dir / "config" / "velmo" / "settings.json")
            << R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":{"display":{"_0":)"
            << displayID << R"(}},"mic":false,"systemAudio":false,"camera":false,)"
            << R"("countdown":false}})";
    }

    // Starts velmo and waits for its library window; its place on the screen.
    std::optional<Rectangle> launchVelmo() {
        velmo = std::make_unique<ChildProcess>(std::vector<std::string>{VELMO_BINARY},
                                               ChildProcess::Options{env(), dir / "velmo.log", {}});
        std::string window;
        pollUntil(
            [&] {
                auto found = runCapturing(
                    {"xdotool", "search", "--onlyvisible", "--name", "^Brisora Recorder$"}, env());
                window = found.output.substr(0, found.output.find('\n'));
                return !window.empty();
            },
            60s);
        if (window.empty()) return std::nullopt;
        return geometry(window);
    }

    Rectangle geometry(const std::string& window) {
        auto g = runCapturing({"xdotool", "getwindowgeometry", "--shell", window}, env());
        Rectangle r;
        std::sscanf(g.output.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &r.x, &r.y,
                    &r.width, &r.height);
        return r;
    }

    // Where velmo's windows show now (during a recording: its panel and bar).
    std::vector<Rectangle> shownWindows() {
        auto found = runCapturing(
            {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(velmo->pid())}, env());
        std::vector<Rectangle> out;
        std::istringstream ids(found.output);
        for (std::string id; std::getline(ids, id);)
            out.push_back(geometry(id));
        return out;
    }

    RunResult cli(const std::vector<std::string>& args) {
        std::vector<std::string> argv{VELMO_BINARY, "--cli"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCapturing(argv, env(), 5min);
    }

    // The newest take once it records: its first checkpoint is written a second into the
    // recording. A movie that merely grew may still belong to a preparation, which a stop calls
    // off; empty when none started.
    std::filesystem::path waitForRecording(std::size_t before) {
        std::filesystem::path take;
        pollUntil(
            [&] {
                auto all = takeFolders(library());
                if (all.size() <= before) return false;
                take = all.back();
                return std::filesystem::exists(take / "progress.json");
            },
            120s);
        return take;
    }

    // Stops the recording and waits for its take to be saved. A link that waited too long
    // while the app was busy is dropped (as a busy machine may make it): it is sent again.
    bool stopAndSave(const std::filesystem::path& take) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (cli({"record", "stop"}).status != 0) return false;
            if (pollUntil([&] { return std::filesystem::exists(take / "project.json"); }, 60s))
                return true;
        }
        return false;
    }

    std::string log() const {
        std::ifstream in(dir / "velmo.log");
        std::string state;
        if (velmo && !velmo->running())
            state =
                "velmo ended with status " + std::to_string(velmo->wait(0s).value_or(-1)) + "\n";
        return state + std::string{std::istreambuf_iterator<char>(in), {}} + gnome->logs();
    }

    TempDir dir;
    std::unique_ptr<GnomeSession> gnome;
    std::uint32_t displayID = 0;
    std::unique_ptr<ChildProcess> velmo;
};

// Started with the library open, a display recording shows the desktop where the library stood
// from its first picture on, and its cursor track follows the pointer the desktop moved; the
// next recording asks nothing (the desktop restores the choice), and the take exports.
TEST_F(GnomeRecordingApp, RecordsTheDisplayWithoutTheLibraryAndThePointerItMoved) {
    writeSettings();
    auto library = launchVelmo();
    ASSERT_TRUE(library) << log();
    std::this_thread::sleep_for(1s);
    auto answer = gnome->answerShareDialog(GnomeSession::Answer::share);
    ASSERT_EQ(cli({"record", "start"}).status, 0);
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty()) << log();
    EXPECT_EQ(answer->wait(60s), 0) << log();
    // Right and back: the way back surely falls within the recording.
    for (int i = 0; i <= 80; ++i) {
        gnome->movePointer(200 + 20 * (i <= 40 ? i : 80 - i), 600);
        std::this_thread::sleep_for(50ms);
    }
    auto recordingWindows = shownWindows();
    ASSERT_TRUE(stopAndSave(take)) << log();

    auto all = moviePictures(take / "screen.mov", dir / "pictures.rgb", kSmallWidth, kSmallHeight);
    ASSERT_GT(all.size(), 30u);
    // The empty desktop's colour, from a corner nothing covers.
    const auto& last = all.back();
    const unsigned char* desk = last.at(kSmallWidth / 2, kSmallHeight - 4);
    const unsigned char background[3] = {desk[0], desk[1], desk[2]};
    // Where the library stood, but for what shows while recording (the panel, the bar).
    const double sx = double(kSmallWidth) / kWidth, sy = double(kSmallHeight) / kHeight;
    auto inside = [&](int x, int y, const Rectangle& r, int margin) {
        return x >= int(r.x * sx) - margin && x < int((r.x + r.width) * sx) + margin &&
               y >= int(r.y * sy) - margin && y < int((r.y + r.height) * sy) + margin;
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        int taken = 0, desktop = 0;
        for (int y = 0; y < kSmallHeight; ++y)
            for (int x = 0; x < kSmallWidth; ++x) {
                if (!inside(x, y, *library, -2) || y < int(40 * sy)) continue;
                if (std::any_of(recordingWindows.begin(), recordingWindows.end(),
                                [&](const Rectangle& r) { return inside(x, y, r, 2); }))
                    continue;
                ++taken;
                desktop += all[i].near(x, y, background[0], background[1], background[2], 30);
            }
        ASSERT_GT(taken, 100) << library->x << " " << library->y << " " << library->width << " "
                              << library->height << " " << recordingWindows.size();
        ASSERT_GE(double(desktop) / taken, 0.97) << "picture " << i << " shows the library";
    }

    auto project = Project::load(take);
    ASSERT_TRUE(project);
    const auto& cursor = project->recording.cursor;
    ASSERT_GT(cursor.size(), 20u) << log();
    EXPECT_NEAR(cursor.back().x, 200.0 / kWidth, 0.02);
    EXPECT_NEAR(cursor.back().y, 600.0 / kHeight, 0.02);
    auto rightmost = std::max_element(cursor.begin(), cursor.end(),
                                      [](const auto& a, const auto& b) { return a.x < b.x; });
    EXPECT_NEAR(rightmost->x, 1000.0 / kWidth, 0.02);

    // Nobody answers a dialog this time.
    auto restart = cli({"record", "start"});
    ASSERT_EQ(restart.status, 0) << restart.output;
    auto second = waitForRecording(1);
    ASSERT_FALSE(second.empty()) << "the second recording did not start\n" << log();
    ASSERT_TRUE(stopAndSave(second)) << log();

    const auto out = dir / "take.mp4";
    auto exported = cli({"export", take.filename().string(), "--out", out.string()});
    ASSERT_EQ(exported.status, 0) << exported.output;
    EXPECT_TRUE(std::filesystem::file_size(out) > 0);
}

} // namespace
} // namespace velmo::test
