// The real velmo records a still desktop on a private display (Xvfb + openbox) and is paused,
// resumed and stopped from `velmo --cli record`: what changed on the screen during the pause is in
// the movie only when the take went on after it.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "support/record_command.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 160, kHeight = 100; // the movie's pictures are read at this size

// The times of the movie's pictures, in order.
std::vector<double> pictureTimes(const std::filesystem::path& movie) {
    auto probe = runCapturing({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "frame=pts_time", "-of", "csv=p=0", movie.string()});
    EXPECT_EQ(probe.status, 0) << probe.output;
    std::vector<double> times;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) times.push_back(std::atof(line.c_str()));
    return times;
}

// A corner of the root, away from the window and the panels: the colour before the pause, and
// the one set during it.
bool oldRoot(const Pixels& p) {
    return p.near(kWidth - 4, kHeight / 2, 0x33, 0x66, 0x99);
}
bool newRoot(const Pixels& p) {
    return p.near(kWidth - 4, kHeight / 2, 0xaa, 0x33, 0x11);
}
// The window opened during the pause.
bool pausedWindow(const Pixels& p) {
    return p.near(kWidth * 300 / 1600, kHeight * 250 / 1000, 0x22, 0xcc, 0x44);
}

struct PausedTake {
    std::filesystem::path movie;
    std::vector<Pixels> pictures;
    std::vector<double> times;
    double still = 0; // seconds recorded after the resume
};

class PauseResumeApp : public RecordingAppTest {
protected:
    // Records a still desktop, pauses after a second and changes the screen (another root colour
    // and a new window, both seen on the screen), then resumes for a still stretch, or not, and
    // stops.
    void recordAPause(bool resume, PausedTake& out) {
        startSession();
        if (!session) GTEST_SKIP();
        x11::Connection x(session->display());
        const auto displayID = x11::Desktop(x).monitors().front().id;
        auto root = [&](const char* colour) {
            auto r = runCapturing({"xsetroot", "-solid", colour}, session->env());
            EXPECT_EQ(r.status, 0) << r.output;
        };
        root("#336699");
        writeSettings(
            R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":{"display":{"_0":)" +
            std::to_string(displayID) +
            R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":false},)"
            R"("velmo.notchBar":false})");
        ASSERT_TRUE(launchVelmo());
        auto command = [&](const char* verb) {
            auto r = recordCommand(verb, session->env());
            EXPECT_EQ(r.status, 0) << verb << ": " << r.output << "\n" << log();
        };
        command("start");
        const auto take = waitForRecording();
        ASSERT_FALSE(take.empty());
        std::this_thread::sleep_for(1s);
        command("pause");

        root("#aa3311");
        ChildProcess window({"xmessage", "-name", "private", "-bg", "#22cc44", "-fg", "#22cc44",
                             "-geometry", "400x300+100+100", "opened while paused"},
                            {session->env(), session->home().parent_path() / "xmessage.log", {}});
        ASSERT_TRUE(session->waitForWindow("private", 30s));
        std::this_thread::sleep_for(1s);

        if (resume) {
            command("resume");
            const auto resumed = SteadyClock::now();
            std::this_thread::sleep_for(3s); // a still screen
            out.still = std::chrono::duration<double>(SteadyClock::now() - resumed).count();
        }
        command("stop");
        ASSERT_TRUE(saved(take)) << log();
        out.movie = take / "screen.mov";
        out.pictures =
            moviePictures(out.movie, take.parent_path() / "pictures.rgb", kWidth, kHeight);
        out.times = pictureTimes(out.movie);
        ASSERT_EQ(out.pictures.size(), out.times.size());
        ASSERT_GT(out.pictures.size(), 10u);
    }

    void savePictures(const PausedTake& t, const std::string& name,
                      std::initializer_list<std::size_t> which) {
        auto shots = shotsFolder();
        if (!shots) return;
        for (std::size_t i : which) {
            auto r = runCapturing(
                {"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", std::to_string(t.times[i]), "-i",
                 t.movie.string(), "-frames:v", "1",
                 (*shots / ("e2e-pause-" + name + "-" + std::to_string(i) + ".png")).string()});
            EXPECT_EQ(r.status, 0) << r.output;
        }
    }
};

// What changed on the screen during the pause is in the movie from the resume on, though nothing
// changes after it.
TEST_F(PauseResumeApp, TheScreenChangedDuringAPauseShowsFromTheResumeOn) {
    PausedTake t;
    ASSERT_NO_FATAL_FAILURE(recordAPause(true, t));
    if (IsSkipped()) return;
    std::size_t first = 0;
    while (first < t.pictures.size() && oldRoot(t.pictures[first]))
        ++first;
    ASSERT_GT(first, 0u) << "the take opens with the screen from before the pause";
    ASSERT_LT(first, t.pictures.size()) << "no picture after the resume shows the new screen";
    for (std::size_t i = first; i < t.pictures.size(); ++i) {
        EXPECT_TRUE(newRoot(t.pictures[i])) << "picture " << i << " at " << t.times[i];
        EXPECT_TRUE(pausedWindow(t.pictures[i])) << "picture " << i << " at " << t.times[i];
    }
    savePictures(t, "resumed", {first - 1, first, t.pictures.size() - 1});
    // The new screen shows from the resume on, within a frame: as long as the take went on
    // after it, however late the commands were handled.
    const double duration = movieDuration(t.movie);
    EXPECT_GE(duration - t.times[first], t.still - 0.05)
        << "first new picture at " << t.times[first] << " of " << duration;
    quit();
}

// Stopped without a resume, the take ends with the screen from before the pause: no picture
// shows the colour or the window that only the pause saw.
TEST_F(PauseResumeApp, AStopDuringAPauseEndsWithTheScreenFromBeforeIt) {
    PausedTake t;
    ASSERT_NO_FATAL_FAILURE(recordAPause(false, t));
    if (IsSkipped()) return;
    for (std::size_t i = 0; i < t.pictures.size(); ++i) {
        EXPECT_TRUE(oldRoot(t.pictures[i])) << "picture " << i << " at " << t.times[i];
        EXPECT_FALSE(pausedWindow(t.pictures[i])) << "picture " << i << " at " << t.times[i];
    }
    savePictures(t, "stopped", {t.pictures.size() - 1});
    quit();
}

} // namespace
} // namespace velmo::test
