// The real velmo records on a private desktop (Xvfb + openbox, a tray, a PulseAudio null sink)
// and is driven from its recording controls: the floating panel, the countdown, the area
// outline, the tray item, the global keys and `velmo --cli record`.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "support/child_process.h"
#include "support/ui_session.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Brisora Recorder";
constexpr const char* kPanel = "Recording controls";
constexpr int kWidth = 1600, kHeight = 1000;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::vector<std::filesystem::path> takes(const std::filesystem::path& library) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(library, ec))
        if (e.is_directory()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// RGB pixels of a whole picture.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const {
        return &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    }
    bool near(int x, int y, int r, int g, int b, int tolerance = 40) const {
        const auto* p = at(x, y);
        return std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) <= tolerance;
    }
};

Pixels readRaw(const std::filesystem::path& file, int width, int height) {
    std::ifstream in(file, std::ios::binary);
    Pixels p{width, height, {std::istreambuf_iterator<char>(in), {}}};
    if (p.rgb.size() != std::size_t(width) * std::size_t(height) * 3) p.rgb.clear();
    return p;
}

class RecordingControlsApp : public ::testing::Test {
protected:
    void start(bool tray, bool compositor = false) {
        std::string skip;
        UiSession::Options options;
        options.tray = tray;
        options.compositor = compositor;
        session = UiSession::start(options, skip);
        if (!session) GTEST_SKIP() << skip;
        x11::Connection x(session->display());
        displayID = x11::Desktop(x).monitors().front().id;
    }

    // velmo with these settings and `source` as the last recording's.
    void launch(const std::string& source, bool countdown, const std::string& more) {
        std::filesystem::create_directories(session->configDir());
        std::ofstream(session->settingsFile())
            << R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":)" << source
            << R"(,"mic":false,"systemAudio":false,"camera":false,"countdown":)"
            << (countdown ? "true" : "false") << "}" << more << "}";
        velmo = session->launch(VELMO_BINARY);
        auto window = session->waitForWindow(kTitle, 60s);
        ASSERT_TRUE(window) << "no main window";
        mainWindow = *window;
    }

    void keys(const std::string& combination) { session->xdotool({"key", combination}); }

    // The new take's folder once its movie grows and our main window is gone.
    std::filesystem::path waitForRecording(std::size_t before) {
        std::filesystem::path take;
        bool running = eventually(
            [&] {
                auto all = takes(session->library());
                if (all.size() <= before) return false;
                take = all.back();
                std::error_code ec;
                return std::filesystem::file_size(take / "screen.mov", ec) > 2000 &&
                       !session->hasWindow(kTitle);
            },
            60s);
        EXPECT_TRUE(running) << "no recording started\n" << log();
        return running ? take : std::filesystem::path();
    }

    bool saved(const std::filesystem::path& take) {
        bool done = eventually([&] { return std::filesystem::exists(take / "project.json"); }, 60s);
        // The main window comes back with the new take.
        return done && session->waitForWindow(kTitle, 30s).has_value();
    }

    double duration(const std::filesystem::path& movie) {
        auto probe = runCapturing({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                   "-of", "csv=p=0", movie.string()});
        return std::atof(probe.output.c_str());
    }

    Pixels rootPixels() {
        auto file = session->home().parent_path() / "root.rgb";
        runCapturing({"import", "-display", session->display(), "-window", "root", "-depth", "8",
                      "rgb:" + file.string()},
                     session->env(), 20s);
        return readRaw(file, kWidth, kHeight);
    }

    void click(int x, int y) {
        session->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        session->xdotool({"click", "1"});
    }

    void quit() {
        ::kill(velmo->pid(), SIGTERM);
        EXPECT_EQ(velmo->wait(60s), 0);
    }

    std::string log() const {
        std::ifstream in(session->home().parent_path() / "velmo.log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::unique_ptr<UiSession> session;
    std::unique_ptr<ChildProcess> velmo;
    std::string mainWindow;
    std::uint32_t displayID = 0;
};

TEST_F(RecordingControlsApp, AnAreaTakeWithCountdownOutlineAndThePanel) {
    start(false);
    if (!session) return;
    const int ax = 300, ay = 200, aw = 640, ah = 360;
    std::ostringstream source;
    source << R"({"area":{"_0":)" << displayID << ",\"_1\":[[" << ax << "," << ay << "],[" << aw
           << "," << ah << "]]}}";
    launch(source.str(), true, R"(,"velmo.notchBar":false)");
    // A window inside the area, to show through it and take the clicks.
    auto below = std::make_unique<ChildProcess>(
        std::vector<std::string>{"xmessage", "-geometry", "200x100+360+250", "below"},
        ChildProcess::Options{session->env(), session->home().parent_path() / "xmessage.log", {}});
    ASSERT_TRUE(session->waitForWindow("xmessage", 20s));

    keys("super+shift+r");
    std::set<int> counted;
    ASSERT_TRUE(eventually(
        [&] {
            for (int n = 3; n >= 1; --n)
                if (session->hasWindow("Starting in " + std::to_string(n) + "…")) counted.insert(n);
            return counted.count(1) > 0;
        },
        60s))
        << log();
    session->shot("root", "e2e-countdown");
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    EXPECT_EQ(counted, (std::set<int>{1, 2, 3}));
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

    // Pause, resume and stop from the panel.
    const int rowY = g->y + 26;
    click(g->x + 195, rowY); // Pause
    std::this_thread::sleep_for(4s);
    session->shot(*panel, "e2e-panel-paused");
    click(g->x + 195, rowY); // Resume
    std::this_thread::sleep_for(2s);
    click(g->x + 260, rowY); // Stop
    ASSERT_TRUE(saved(take)) << log();
    EXPECT_FALSE(session->hasWindow(kPanel));
    EXPECT_FALSE(session->hasWindow("Recorded area"));

    // The paused four seconds are not in the movie.
    auto movie = take / "screen.mov";
    double seconds = duration(movie);
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 6.0);

    // The first frame shows none of the countdown, which stood over the area's lower right.
    auto raw = take / "first.rgb";
    auto decode = runCapturing({"ffmpeg", "-v", "error", "-y", "-i", movie.string(), "-frames:v",
                                "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
    ASSERT_EQ(decode.status, 0) << decode.output;
    auto first = readRaw(raw, aw, ah);
    ASSERT_FALSE(first.rgb.empty());
    const auto* desk = first.at(aw - 2, ah - 2);
    std::size_t inside = 0, same = 0;
    // The countdown stood at (690, 390, 220, 220) of the screen.
    for (int y = 390 - ay; y < std::min(ah, 610 - ay); y += 3)
        for (int x = 690 - ax; x < std::min(aw, 910 - ax); x += 3) {
            ++inside;
            if (first.near(x, y, desk[0], desk[1], desk[2], 12)) ++same;
        }
    ASSERT_GT(inside, 100u);
    EXPECT_GE(double(same) / double(inside), 0.99) << same << " of " << inside;
    below.reset();
    quit();
}

TEST_F(RecordingControlsApp, TakesArePausedAndStoppedByKeysTrayAndCommandLine) {
    start(true);
    if (!session) return;
    launch(R"({"display":{"_0":)" + std::to_string(displayID) + "}}", false, "");
    // Num Lock on: the keys still work.
    keys("Num_Lock");

    // Keys: start, pause and resume, stop.
    const auto asked = std::chrono::steady_clock::now();
    keys("super+shift+r");
    auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    EXPECT_TRUE(session->waitForWindow("Recording bar", 10s));
    session->shot("root", "e2e-recording-bar");
    std::this_thread::sleep_for(1s);
    keys("super+shift+p");
    std::this_thread::sleep_for(4s);
    keys("super+shift+p");
    std::this_thread::sleep_for(1s);
    keys("super+shift+s");
    const std::chrono::duration<double> running = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(saved(take)) << log();
    // The four paused seconds are not in the movie, however slowly the keys arrived.
    EXPECT_LT(duration(take / "screen.mov"), running.count() - 3);
    EXPECT_FALSE(session->hasWindow("Recording bar"));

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
        auto r = runCapturing({VELMO_BINARY, "--cli", "record", verb}, session->env());
        EXPECT_EQ(r.status, 0) << verb << ": " << r.output;
    }
    ASSERT_TRUE(saved(take)) << log();
    EXPECT_EQ(takes(session->library()).size(), 3u);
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
    auto r = runCapturing({VELMO_BINARY, "--cli", "record", "stop"}, session->env());
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(saved(take)) << log();
    quit();
}

} // namespace
} // namespace velmo::test
