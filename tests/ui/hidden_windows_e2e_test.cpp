// The real velmo records the whole display on a private desktop (Xvfb + openbox) while its
// recording panel shows and a hidden application's window is open: neither is in the movie. Nor
// are the menus a hidden application opens, which carry no WM_CLASS.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1600, kHeight = 1000;

// A picture from near the end of the movie, as RGB.
Pixels lateFrame(const std::filesystem::path& movie, const std::filesystem::path& scratch) {
    auto decode =
        runCapturing({"ffmpeg", "-v", "error", "-y", "-sseof", "-1", "-i", movie.string(),
                      "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", scratch.string()});
    EXPECT_EQ(decode.status, 0) << decode.output;
    return readRaw(scratch, kWidth, kHeight);
}

class HiddenWindowsApp : public RecordingAppTest {
protected:
    // A desktop whose velmo records the whole display at once, with `app` hidden.
    void startHiding(const std::string& app) {
        startSession();
        if (!session) return;
        x11::Connection x(session->display());
        auto displayID = x11::Desktop(x).monitors().front().id;
        writeSettings(R"({"velmo.hiddenApps":")" + app +
                      R"(","velmo.notchBar":false,)"
                      R"("velmo.lastCapture":{"source":{"display":{"_0":)" +
                      std::to_string(displayID) +
                      R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":false}})");
    }
};

TEST_F(HiddenWindowsApp, ADisplayTakeShowsNeitherThePanelNorAHiddenApplication) {
    startHiding("Xmessage");
    if (!session) return;
    ChildProcess hidden({"xmessage", "-geometry", "300x120+200+600", "hidden"},
                        {session->env(), session->home().parent_path() / "xmessage.log", {}});
    ASSERT_TRUE(session->waitForWindow("xmessage", 20s));
    ASSERT_TRUE(launchVelmo());
    session->xdotool({"key", "super+shift+r"});
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    auto panel = session->waitForWindow("Recording controls", 20s);
    ASSERT_TRUE(panel);
    auto g = session->geometry(*panel);
    ASSERT_TRUE(g);
    // Recorded a while with the panel on screen, then stopped.
    std::this_thread::sleep_for(3s);
    session->xdotool({"key", "super+shift+s"});
    ASSERT_TRUE(saved(take)) << log();

    // Both places show the bare desktop (black) in the movie.
    auto frame = lateFrame(take / "screen.mov", take / "last.rgb");
    ASSERT_FALSE(frame.rgb.empty()) << std::filesystem::file_size(take / "screen.mov");
    const unsigned char black[3] = {0, 0, 0};
    auto where = frame.sample(g->x, g->y, g->width, g->height, black, 24, 3);
    ASSERT_GT(where.taken, 100u);
    EXPECT_GE(where.share(), 0.99) << "the panel is in the movie";
    auto app = frame.sample(190, 580, 320, 150, black, 24, 3);
    EXPECT_GE(app.share(), 0.99) << "the hidden application is in the movie";
    quit();
}

// The last "shown <n>" a popup client wrote to its log; 0 before the first.
long roundsShown(const std::filesystem::path& log) {
    std::ifstream in(log);
    long n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("shown ", 0) == 0) n = std::atol(line.c_str() + 6);
    return n;
}

TEST_F(HiddenWindowsApp, AHiddenApplicationsMenusAreInNoFrame) {
    startHiding("PopupOwner");
    if (!session) return;
    // Two applications open and close menus again and again: the hidden one in magenta, and
    // another one in yellow, whose menus show that the movie caught them opening.
    const auto dir = session->home().parent_path();
    ChildProcess hidden({POPUP_CLIENT, "PopupOwner", "ff00ff", "100", "100"},
                        {session->env(), dir / "hidden.log", {}});
    ChildProcess shown({POPUP_CLIENT, "PopupShown", "ffff00", "700", "100"},
                       {session->env(), dir / "shown.log", {}});
    ASSERT_TRUE(pollUntil([&] { return roundsShown(dir / "hidden.log") > 0; }, 60s));
    ASSERT_TRUE(pollUntil([&] { return roundsShown(dir / "shown.log") > 0; }, 60s));
    ASSERT_TRUE(launchVelmo());
    session->xdotool({"key", "super+shift+r"});
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    const long from = roundsShown(dir / "hidden.log");
    ASSERT_TRUE(pollUntil([&] { return roundsShown(dir / "hidden.log") >= from + 10; }, 120s));
    session->xdotool({"key", "super+shift+s"});
    ASSERT_TRUE(saved(take)) << log();

    // Every frame, at a quarter of the size.
    constexpr int w = kWidth / 4, h = kHeight / 4;
    auto frames = take / "frames.rgb";
    auto decode = runCapturing(
        {"ffmpeg", "-v", "error", "-y", "-i", (take / "screen.mov").string(), "-vf",
         "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=neighbor", "-fps_mode",
         "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", frames.string()},
        {}, 120s);
    ASSERT_EQ(decode.status, 0) << decode.output;
    std::ifstream in(frames, std::ios::binary);
    std::vector<unsigned char> all{std::istreambuf_iterator<char>(in), {}};
    const std::size_t size = std::size_t(w) * h * 3;
    ASSERT_GE(all.size() / size, 10u);
    const unsigned char magenta[3] = {255, 0, 255}, yellow[3] = {255, 255, 0};
    std::size_t menusSeen = 0;
    for (std::size_t at = 0; at + size <= all.size(); at += size) {
        Pixels frame{w, h, {all.begin() + long(at), all.begin() + long(at + size)}};
        // The hidden application's window and both its menus lie in 100..400 × 100..360.
        EXPECT_EQ(frame.sample(20, 20, 90, 75, magenta, 60, 1).alike, 0u)
            << "the hidden application shows in frame " << at / size;
        // The other application's menus, one of each of its connections.
        if (frame.sample(180, 70, 20, 10, yellow, 60, 1).share() > 0.9 &&
            frame.sample(220, 70, 20, 10, yellow, 60, 1).share() > 0.9)
            ++menusSeen;
    }
    EXPECT_GT(menusSeen, 0u) << "the movie never caught a menu open";
    quit();
}

} // namespace
} // namespace velmo::test
