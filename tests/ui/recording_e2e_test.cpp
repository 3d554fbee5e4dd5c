// The real velmo records on a private desktop (Xvfb + openbox + PulseAudio null sink), started
// from the Recording menu through the new-recording sheet.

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
        std::filesystem::create_directories(session->configDir());
        std::ofstream(session->settingsFile()) << R"({"velmo.countdown":false})";
    }

    std::string log() const {
        std::ifstream in(session->home().parent_path() / "velmo.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::unique_ptr<UiSession> session;
    std::unique_ptr<ChildProcess> velmo;
};

TEST_F(RecordingApp, RecordsADisplayFromTheRecordingMenu) {
    velmo = session->launch(VELMO_BINARY);
    auto window = session->waitForWindow(kTitle, 60s);
    ASSERT_TRUE(window) << "no main window";
    auto g = session->geometry(*window);
    ASSERT_TRUE(g);

    // Recording ▸ Start Recording with no saved request opens the sheet.
    session->key(*window, "alt+r");
    session->xdotool({"key", "Return"});
    auto sheet = session->waitForWindow("New recording", 30s);
    ASSERT_TRUE(sheet) << "no new-recording sheet";
    std::this_thread::sleep_for(1s); // the preview still and the setup checks land
    session->shot(*sheet, "e2e-new-recording");
    session->key(*sheet, "Return");

    std::optional<std::filesystem::path> take;
    ASSERT_TRUE(waitUntil(
        [&] {
            take = onlyTake(session->library());
            std::error_code ec;
            return take && std::filesystem::file_size(*take / "screen.mov", ec) > 20000 &&
                   !session->hasWindow(kTitle);
        },
        60s))
        << "no recording started\n"
        << log();
    EXPECT_FALSE(session->hasWindow("New recording"));
    std::this_thread::sleep_for(3s);
    // No way to stop yet from outside the window: ending the program keeps the take.
    ::kill(velmo->pid(), SIGTERM);
    EXPECT_EQ(velmo->wait(60s), 0);

    auto movie = (*take / "screen.mov").string();
    auto probe = runCapturing({"ffprobe", "-v", "error", "-show_entries",
                               "stream=codec_type:format=duration", "-of", "csv=p=0", movie});
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("video"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("audio"), std::string::npos) << probe.output;

    // The first frame shows none of the main window: where it stood, only the empty desktop.
    auto raw = (*take / "first.rgb").string();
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
}

} // namespace
} // namespace velmo::test
