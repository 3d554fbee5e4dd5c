// The real velmo records the whole display on a private desktop (Xvfb + openbox) while its
// recording panel shows and a hidden application's window is open: neither is in the movie. Nor
// are the menus a hidden application opens, which carry no WM_CLASS or a class of their own.
// What lies under the recording bar is in the movie as it is at each moment.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "support/x_test_desktop.h"

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

// A picture from near the end of the movie, as RGB.
Pixels lateFrame(const std::filesystem::path& movie, const std::filesystem::path& scratch) {
    auto decode =
        runCapturing({"ffmpeg", "-v", "error", "-y", "-sseof", "-1", "-i", movie.string(),
                      "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", scratch.string()});
    EXPECT_EQ(decode.status, 0) << decode.output;
    return readRaw(scratch, kScreenWidth, kScreenHeight);
}

// The last "shown <n>" a popup client wrote to its log; 0 before the first.
long roundsShown(const std::filesystem::path& log) {
    std::ifstream in(log);
    long n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("shown ", 0) == 0) n = std::atol(line.c_str() + 6);
    return n;
}

class HiddenWindowsApp : public RecordingAppTest {
protected:
    // A desktop whose velmo records the whole display at once, with `app` hidden, and the
    // recording bar as asked.
    void startHiding(const std::string& app, bool bar = false) {
        startSession();
        if (!session) return;
        x11::Connection x(session->display());
        auto displayID = x11::Desktop(x).monitors().front().id;
        writeSettings(R"({"velmo.hiddenApps":")" + app + R"(","velmo.notchBar":)" +
                      (bar ? "true," : "false,") +
                      R"("velmo.lastCapture":{"source":{"display":{"_0":)" +
                      std::to_string(displayID) +
                      R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":false}})");
    }

    // Starts velmo and a take (its folder in `take`); where our window of that title lies once
    // it shows, none when something failed.
    std::optional<UiSession::Geometry> startRecording(const std::string& title,
                                                      std::filesystem::path& take) {
        if (!launchVelmo()) return {};
        session->xdotool({"key", "super+shift+r"});
        take = waitForRecording(0);
        auto window = take.empty() ? std::nullopt : session->waitForWindow(title, 20s);
        EXPECT_TRUE(window) << title;
        return window ? session->geometry(*window) : std::nullopt;
    }

    // Starts velmo, records until a client logging to `rounds` has shown its menus ten more
    // times, and stops; the saved take's folder, or empty.
    std::filesystem::path recordTenRounds(const std::filesystem::path& rounds) {
        if (!launchVelmo()) return {};
        session->xdotool({"key", "super+shift+r"});
        auto take = waitForRecording(0);
        if (take.empty()) return {};
        const long from = roundsShown(rounds);
        EXPECT_TRUE(pollUntil([&] { return roundsShown(rounds) >= from + 10; }, 120s));
        session->xdotool({"key", "super+shift+s"});
        EXPECT_TRUE(saved(take)) << log();
        return take;
    }
};

TEST_F(HiddenWindowsApp, ADisplayTakeShowsNeitherThePanelNorAHiddenApplication) {
    startHiding("Xmessage");
    if (!session) return;
    ChildProcess hidden({"xmessage", "-geometry", "300x120+200+600", "hidden"},
                        {session->env(), session->home().parent_path() / "xmessage.log", {}});
    ASSERT_TRUE(session->waitForWindow("xmessage", 20s));
    std::filesystem::path take;
    auto g = startRecording("Recording controls", take);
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
    auto take = recordTenRounds(dir / "hidden.log");
    ASSERT_FALSE(take.empty());

    // Every frame, at a quarter of the size.
    constexpr int w = kScreenWidth / 4, h = kScreenHeight / 4;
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

// The mean colour of a rectangle of a picture.
std::array<int, 3> meanColour(const Pixels& p, int x, int y, int w, int h) {
    std::array<long, 3> sum{};
    long n = 0;
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px, ++n)
            for (int c = 0; c < 3; ++c)
                sum[std::size_t(c)] += p.at(px, py)[c];
    if (n == 0) return {-255, -255, -255};
    return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
}
bool alike(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 45;
}

// The recording bar is left out, and what lies under it is in every frame as it is then: the
// desktop beside it, whose background turns white and black, and another application's window,
// which turns orange and blue; within a frame of each change.
TEST_F(HiddenWindowsApp, UnderTheRecordingBarTheMovieShowsTheDesktopAndTheWindowAsTheyAre) {
    startHiding("Nothing", true);
    if (!session) return;
    x11::Connection x(session->display());
    // Another application's window at the top, where the right part of the bar will lie.
    constexpr int windowX = 800;
    TestWindow below(x, {{windowX, 0}, {240, 150}}, 0x2040c0, "Below", 424242);
    std::filesystem::path take;
    auto bar = startRecording("Recording bar", take);
    ASSERT_TRUE(bar);
    ASSERT_LT(bar->x + 20, windowX);
    ASSERT_GT(bar->x + bar->width - 20, windowX);
    ASSERT_LT(bar->y + bar->height + 40, 150);
    session->shot("root", "e2e-bar-over-desktop");

    auto* c = x.get();
    const std::uint32_t blue = 0x2040c0, orange = 0xe08020;
    for (int i = 0; i < 6; ++i) {
        std::uint32_t desktop = i % 2 ? 0x000000 : 0xffffff;
        xcb_change_window_attributes(c, x.root(), XCB_CW_BACK_PIXEL, &desktop);
        xcb_clear_area(c, 0, x.root(), 0, 0, 0, 0);
        if (i == 2 || i == 4) below.fill(i == 2 ? orange : blue);
        roundTrip(x);
        // Paces the changes: each shows a while in the take.
        std::this_thread::sleep_for(600ms);
    }
    session->xdotool({"key", "super+shift+s"});
    ASSERT_TRUE(saved(take)) << log();

    // Every picture, cut to the bar and what lies around it.
    const int cropX = bar->x - 40, cropW = bar->width + 80, cropH = bar->y + bar->height + 40;
    auto frames = take / "frames.rgb";
    auto decode = runCapturing(
        {"ffmpeg", "-v", "error", "-y", "-i", (take / "screen.mov").string(), "-vf",
         "crop=" + std::to_string(cropW) + ":" + std::to_string(cropH) + ":" +
             std::to_string(cropX) + ":0",
         "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", frames.string()},
        {}, 120s);
    ASSERT_EQ(decode.status, 0) << decode.output;
    std::ifstream in(frames, std::ios::binary);
    std::vector<unsigned char> all{std::istreambuf_iterator<char>(in), {}};
    const std::size_t size = std::size_t(cropW) * std::size_t(cropH) * 3;
    ASSERT_GE(all.size() / size, 10u);

    // Rows inside the bar, clear of its edges; columns relative to the crop.
    const int top = bar->y + 6, rows = bar->height - 12, left = 40;
    const int split = windowX - cropX, right = left + bar->width;
    struct Look {
        std::array<int, 3> beside, underDesktop, window, underWindow;
        bool right() const { return alike(beside, underDesktop) && alike(window, underWindow); }
    };
    std::vector<Look> looks;
    for (std::size_t at = 0; at + size <= all.size(); at += size) {
        Pixels f{cropW, cropH, {all.begin() + long(at), all.begin() + long(at + size)}};
        looks.push_back({meanColour(f, 8, top, 24, rows),
                         meanColour(f, left + 6, top, split - left - 12, rows),
                         meanColour(f, split + 6, bar->y + bar->height + 10, 40, 20),
                         meanColour(f, split + 6, top, right - split - 12, rows)});
    }
    std::size_t white = 0, black = 0, orangeSeen = 0;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const auto& l = looks[i];
        white += alike(l.beside, {255, 255, 255});
        black += alike(l.beside, {0, 0, 0});
        orangeSeen += alike(l.window, {0xe0, 0x80, 0x20});
        if (!l.right()) {
            EXPECT_TRUE(i + 1 < looks.size() && looks[i + 1].right())
                << "frame " << i << ": beside the bar " << l.beside[0] << "," << l.beside[1] << ","
                << l.beside[2] << ", under it " << l.underDesktop[0] << "," << l.underDesktop[1]
                << "," << l.underDesktop[2] << "; the window " << l.window[0] << "," << l.window[1]
                << "," << l.window[2] << ", under the bar " << l.underWindow[0] << ","
                << l.underWindow[1] << "," << l.underWindow[2];
        }
    }
    EXPECT_GT(white, 0u);
    EXPECT_GT(black, 0u);
    EXPECT_GT(orangeSeen, 0u);
    quit();
}

// A Tk application, hidden by its class: a window, and a menu that it opens and closes again and
// again (a window of its own, WM_CLASS "Menu", override-redirect, naming no process or leader).
// Prints "shown <n>" each time the menu opened.
constexpr const char* kTkApplication = R"(
import tkinter as tk
root = tk.Tk(className='Secretapp')
root.geometry('300x200+100+100')
root.configure(bg='#ff00ff')
menu = tk.Menu(root, tearoff=0, bg='#ff00ff', fg='#ff00ff', activebackground='#ff00ff',
               activeforeground='#ff00ff', borderwidth=0)
for i in range(6):
    menu.add_command(label='Item %d' % i)
shown = 0
def cycle():
    global shown
    if menu.winfo_ismapped():
        menu.unpost()
    else:
        menu.post(500, 150)
        shown += 1
        print('shown', shown, flush=True)
    root.after(150, cycle)
root.after(300, cycle)
root.mainloop()
)";

TEST_F(HiddenWindowsApp, AHiddenTkApplicationsMenuIsInNoFrameAndWhatIsUnderItIs) {
    auto python = findProgram("python3");
    if (!python || runCapturing({python->string(), "-c", "import tkinter"}).status != 0)
        GTEST_SKIP() << "python3-tk is not installed (scripts/deps.sh --test)";
    startHiding("Secretapp");
    if (!session) return;
    x11::Connection x(session->display());
    // Another application's window where the menu opens.
    TestWindow under(x, {{450, 100}, {400, 400}}, 0xffff00, "Under", 434343);
    const auto dir = session->home().parent_path();
    ChildProcess tk({python->string(), "-c", kTkApplication}, {session->env(), dir / "tk.log", {}});
    ASSERT_TRUE(pollUntil([&] { return roundsShown(dir / "tk.log") > 0; }, 60s));
    auto take = recordTenRounds(dir / "tk.log");
    ASSERT_FALSE(take.empty());

    constexpr int w = kScreenWidth / 4, h = kScreenHeight / 4;
    auto pictures = moviePictures(take / "screen.mov", take / "frames.rgb", w, h);
    ASSERT_GE(pictures.size(), 10u);
    const unsigned char magenta[3] = {255, 0, 255}, yellow[3] = {255, 255, 0};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto& f = pictures[i];
        // The application's window and its menu (from 500,150) lie in 100..650 × 100..400.
        EXPECT_EQ(f.sample(25, 25, 138, 75, magenta, 60, 1).alike, 0u)
            << "the hidden application shows in frame " << i;
        // Where the menu opens, the other window shows.
        EXPECT_GT(f.sample(126, 39, 20, 30, yellow, 60, 1).share(), 0.95)
            << "the window under the menu is missing in frame " << i;
    }
    quit();
}

} // namespace
} // namespace velmo::test
