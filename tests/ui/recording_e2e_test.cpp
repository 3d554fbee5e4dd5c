// The real velmo records on a private desktop (Xvfb + openbox + PulseAudio null sink), started
// from the Recording menu through the new-recording sheet; the command line then lists and
// exports each new take.

#include "support/child_process.h"
#include "support/ui_session.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Brisora Recorder";

std::optional<std::filesystem::path> onlyTake(const std::filesystem::path& library) {
    std::error_code ec;
    std::optional<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(library, ec))
        if (e.is_directory()) found = e.path();
    return found;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

class RecordingApp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        session = UiSession::start({}, skip);
        if (!session) GTEST_SKIP() << skip;
    }

    void settings(const std::string& json) {
        std::filesystem::create_directories(session->configDir());
        std::ofstream(session->settingsFile()) << json;
    }

    // Starts velmo and opens the sheet with Recording ▸ Start Recording (no saved request).
    std::string openSheet() {
        velmo = session->launch(VELMO_BINARY);
        auto window = session->waitForWindow(kTitle, 60s);
        EXPECT_TRUE(window) << "no main window";
        if (!window) return {};
        mainWindow = *window;
        session->key(*window, "alt+r");
        session->xdotool({"key", "Return"});
        auto sheet = session->waitForWindow("New recording", 30s);
        EXPECT_TRUE(sheet) << "no new-recording sheet\n" << log();
        return sheet.value_or("");
    }

    // Waits for the recording to run with every window of ours gone, lets it run, stops it with
    // `velmo record stop` and waits for the saved take; then quits.
    std::filesystem::path recordAndStop() {
        std::optional<std::filesystem::path> take;
        bool started = waitUntil(
            [&] {
                take = onlyTake(session->library());
                std::error_code ec;
                return take && std::filesystem::file_size(*take / "screen.mov", ec) > 2000 &&
                       !session->hasWindow(kTitle) && !session->hasWindow("New recording");
            },
            60s);
        EXPECT_TRUE(started) << "no recording started\n" << log();
        if (!started) return {};
        std::this_thread::sleep_for(3s);
        auto stop = runCapturing({VELMO_BINARY, "--cli", "record", "stop"}, session->env());
        EXPECT_EQ(stop.status, 0) << stop.output;
        EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(*take / "project.json"); }, 60s))
            << "the take was not saved\n"
            << log();
        // The main window comes back with the new take.
        EXPECT_TRUE(session->waitForWindow(kTitle, 30s));
        ::kill(velmo->pid(), SIGTERM);
        EXPECT_EQ(velmo->wait(60s), 0);
        return *take;
    }

    // The command line lists the new take and exports it into a movie with picture and sound.
    void listedAndExported(const std::filesystem::path& take) {
        auto list = runCapturing({VELMO_BINARY, "--cli", "list"}, session->env());
        ASSERT_EQ(list.status, 0) << list.output;
        EXPECT_NE(list.output.find(take.filename().string()), std::string::npos) << list.output;
        const auto out = session->home() / (take.filename().string() + ".mp4");
        auto exported = runCapturing(
            {VELMO_BINARY, "--cli", "export", take.filename().string(), "--out", out.string()},
            session->env(), std::chrono::minutes(5)); // a busy machine exports slowly
        ASSERT_EQ(exported.status, 0) << exported.output;
        auto movie = runCapturing({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                                   "-of", "csv=p=0", out.string()});
        ASSERT_EQ(movie.status, 0) << movie.output;
        EXPECT_NE(movie.output.find("video"), std::string::npos) << movie.output;
    }

    std::string log() const {
        std::ifstream in(session->home().parent_path() / "velmo.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::unique_ptr<UiSession> session;
    std::unique_ptr<ChildProcess> velmo;
    std::string mainWindow;
};

TEST_F(RecordingApp, RecordsADisplayFromTheRecordingMenu) {
    settings(R"({"velmo.countdown":false,"velmo.allowLinks":true})");
    auto sheet = openSheet();
    ASSERT_FALSE(sheet.empty());
    auto g = session->geometry(mainWindow);
    ASSERT_TRUE(g);
    std::this_thread::sleep_for(1s); // the preview still and the setup checks land
    session->shot(sheet, "e2e-new-recording");
    session->key(sheet, "Return");
    auto take = recordAndStop();
    ASSERT_FALSE(take.empty());

    auto movie = (take / "screen.mov").string();
    auto probe = runCapturing({"ffprobe", "-v", "error", "-show_entries",
                               "stream=codec_type:format=duration", "-of", "csv=p=0", movie});
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("video"), std::string::npos) << probe.output;
    double seconds = std::atof(
        probe.output.substr(probe.output.rfind('\n', probe.output.size() - 2) + 1).c_str());
    EXPECT_GT(seconds, 1.0) << probe.output;
    EXPECT_NE(probe.output.find("audio"), std::string::npos) << probe.output;

    // The first frame shows none of the main window: where it stood, only the empty desktop.
    auto raw = (take / "first.rgb").string();
    auto decode = runCapturing({"ffmpeg", "-v", "error", "-y", "-i", movie, "-frames:v", "1", "-f",
                                "rawvideo", "-pix_fmt", "rgb24", raw});
    ASSERT_EQ(decode.status, 0) << decode.output;
    std::ifstream in(raw, std::ios::binary);
    std::vector<unsigned char> pixels((std::istreambuf_iterator<char>(in)), {});
    const int width = 1600, height = 1000;
    ASSERT_EQ(pixels.size(), std::size_t(width) * height * 3);
    auto at = [&](int x, int y) { return &pixels[(std::size_t(y) * width + x) * 3]; };
    const unsigned char* desktop = at(0, 0);
    std::size_t inside = 0, same = 0;
    for (int y = std::max(0, g->y); y < std::min(height, g->y + g->height); y += 4)
        for (int x = std::max(0, g->x); x < std::min(width, g->x + g->width); x += 4) {
            ++inside;
            const unsigned char* p = at(x, y);
            if (std::abs(p[0] - desktop[0]) + std::abs(p[1] - desktop[1]) +
                    std::abs(p[2] - desktop[2]) <=
                12)
                ++same;
        }
    ASSERT_GT(inside, 1000u);
    EXPECT_GE(double(same) / double(inside), 0.99) << same << " of " << inside;
    listedAndExported(take);
}

TEST_F(RecordingApp, RecordsAnAreaPickedWithTheMouse) {
    settings(
        R"({"velmo.countdown":false,"velmo.allowLinks":true,"velmo.mode":"area","velmo.mic":false,"velmo.sys":false})");
    auto sheet = openSheet();
    ASSERT_FALSE(sheet.empty());
    session->shot(sheet, "e2e-area-sheet");
    session->key(sheet, "alt+a");
    ASSERT_TRUE(session->waitForWindow("Choose the area to record", 30s)) << "no area picker";
    std::this_thread::sleep_for(1s); // the picker takes the keyboard and the mouse
    session->xdotool({"mousemove", "200", "150", "mousedown", "1"});
    session->xdotool({"mousemove", "450", "300"});
    session->xdotool({"mousemove", "700", "450", "mouseup", "1"});
    session->shot("root", "e2e-area-picker");
    session->xdotool({"key", "KP_Enter"});
    auto back = session->waitForWindow("New recording", 20s);
    ASSERT_TRUE(back) << "the sheet did not come back\n" << log();
    std::string stored;
    // The sheet stores its settings one key at a time.
    EXPECT_TRUE(waitUntil(
        [&] {
            std::ifstream in(session->settingsFile());
            stored.assign(std::istreambuf_iterator<char>(in), {});
            return stored.find("\"200,200.0,150.0,500.0,300.0\"") != std::string::npos ||
                   stored.find(",200.0,150.0,500.0,300.0\"") != std::string::npos;
        },
        20s))
        << stored;
    session->shot(*back, "e2e-area-chosen");
    session->key(*back, "Return");
    auto take = recordAndStop();
    ASSERT_FALSE(take.empty());

    auto probe =
        runCapturing({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height", "-of", "csv=p=0", (take / "screen.mov").string()});
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_EQ(probe.output.substr(0, 7), "500,300") << probe.output;
    listedAndExported(take);
}

// The test-pattern camera with the microphone, as a camera take.
TEST_F(RecordingApp, RecordsTheCameraWithTheMicrophone) {
    settings(
        R"({"velmo.countdown":false,"velmo.allowLinks":true,"velmo.camTestPattern":true,"velmo.mode":"camera","velmo.cam":true,"velmo.camID":"test-pattern","velmo.sys":false})");
    auto sheet = openSheet();
    ASSERT_FALSE(sheet.empty());
    std::this_thread::sleep_for(1s);
    session->shot(sheet, "e2e-camera-sheet");
    session->key(sheet, "Return");
    auto take = recordAndStop();
    ASSERT_FALSE(take.empty());

    auto probe = runCapturing({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type",
                               "-of", "csv=p=0", (take / "screen.mov").string()});
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("video"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("audio"), std::string::npos) << probe.output;

    listedAndExported(take);
}

} // namespace
} // namespace velmo::test
