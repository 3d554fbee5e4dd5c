// The real velmo records a still desktop on a private display (Xvfb + openbox) and is paused and
// resumed from `velmo --cli record`: what changed on the screen during the pause is in the movie
// from the resume on, though nothing changes after it.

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

class PauseResumeApp : public RecordingAppTest {};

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

TEST_F(PauseResumeApp, TheScreenChangedDuringAPauseShowsFromTheResumeOn) {
    startSession();
    if (!session) return;
    x11::Connection x(session->display());
    const auto displayID = x11::Desktop(x).monitors().front().id;
    auto root = [&](const char* colour) {
        auto r = runCapturing({"xsetroot", "-solid", colour}, session->env());
        EXPECT_EQ(r.status, 0) << r.output;
    };
    root("#336699");
    writeSettings(R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":{"display":{"_0":)" +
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

    // Another root colour and a new window, both seen on the screen before the resume.
    root("#aa3311");
    ChildProcess window({"xmessage", "-name", "paused", "-bg", "#22cc44", "-fg", "#22cc44",
                         "-geometry", "400x300+100+100", "opened while paused"},
                        {session->env(), session->home().parent_path() / "xmessage.log", {}});
    ASSERT_TRUE(session->waitForWindow("paused", 30s));
    std::this_thread::sleep_for(1s);

    command("resume");
    const auto resumed = SteadyClock::now();
    std::this_thread::sleep_for(3s); // a still screen
    const auto stopping = SteadyClock::now();
    command("stop");
    ASSERT_TRUE(saved(take)) << log();
    const double still = std::chrono::duration<double>(stopping - resumed).count();

    const auto movie = take / "screen.mov";
    const auto pictures =
        moviePictures(movie, take.parent_path() / "pictures.rgb", kWidth, kHeight);
    const auto times = pictureTimes(movie);
    ASSERT_EQ(pictures.size(), times.size());
    ASSERT_GT(pictures.size(), 10u);
    // A corner of the root, away from the window and the panels.
    auto isNew = [](const Pixels& p) { return p.near(kWidth - 4, kHeight / 2, 0xaa, 0x33, 0x11); };
    auto isOld = [](const Pixels& p) { return p.near(kWidth - 4, kHeight / 2, 0x33, 0x66, 0x99); };
    std::size_t first = 0;
    while (first < pictures.size() && isOld(pictures[first]))
        ++first;
    ASSERT_GT(first, 0u) << "the take opens with the screen from before the pause";
    ASSERT_LT(first, pictures.size()) << "no picture after the resume shows the new screen";
    for (std::size_t i = first; i < pictures.size(); ++i) {
        EXPECT_TRUE(isNew(pictures[i])) << "picture " << i << " at " << times[i];
        // The window opened during the pause.
        EXPECT_TRUE(pictures[i].near(kWidth * 300 / 1600, kHeight * 250 / 1000, 0x22, 0xcc, 0x44))
            << "picture " << i << " at " << times[i];
    }
    // The new screen shows from the resume on, within a frame: as long as the take went on
    // after it, however late the commands were handled.
    if (auto shots = shotsFolder())
        for (auto [name, i] :
             {std::pair{"before-pause", first - 1}, std::pair{"after-resume", first},
              std::pair{"end", pictures.size() - 1}}) {
            auto r =
                runCapturing({"ffmpeg", "-nostdin", "-v", "error", "-y", "-ss",
                              std::to_string(times[i]), "-i", movie.string(), "-frames:v", "1",
                              (*shots / ("e2e-pause-" + std::string(name) + ".png")).string()});
            EXPECT_EQ(r.status, 0) << r.output;
        }
    const double duration = movieDuration(movie);
    EXPECT_GE(duration - times[first], still - 0.05)
        << "first new picture at " << times[first] << " of " << duration;
    quit();
}

} // namespace
} // namespace velmo::test
