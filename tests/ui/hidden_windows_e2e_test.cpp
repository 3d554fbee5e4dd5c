// The real velmo records the whole display on a private desktop (Xvfb + openbox) while its
// recording panel shows and a hidden application's window is open: neither is in the movie.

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

class HiddenWindowsApp : public RecordingAppTest {};

TEST_F(HiddenWindowsApp, ADisplayTakeShowsNeitherThePanelNorAHiddenApplication) {
    startSession();
    if (!session) return;
    x11::Connection x(session->display());
    auto displayID = x11::Desktop(x).monitors().front().id;
    writeSettings(R"({"velmo.hiddenApps":"Xmessage","velmo.notchBar":false,)"
                  R"("velmo.lastCapture":{"source":{"display":{"_0":)" +
                  std::to_string(displayID) +
                  R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":false}})");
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

} // namespace
} // namespace velmo::test
