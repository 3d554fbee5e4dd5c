// The real velmo records an area while a window moves across it, and a window while text is typed
// into it, on a private desktop. Each change is measured once however often the desktop reports
// it, and the editor's Activity lane shows the entries as bars.

#include "model/project.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <QImage>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

class ActivityLaneApp : public RecordingAppTest {
protected:
    void SetUp() override {
        uiApp();
        startSession();
    }

    // Records the source given (JSON of a recording request) while `act` runs; the saved take.
    std::filesystem::path record(const std::string& source, const std::function<void()>& act) {
        writeSettings(R"({"velmo.allowLinks":true,"velmo.lastCapture":{"source":)" + source +
                      R"(,"mic":false,"systemAudio":false,"camera":false,"countdown":false}})");
        if (!launchVelmo()) return {};
        RunResult start;
        // An app too busy to answer in the link's time says to try again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            start = runCapturing({VELMO_BINARY, "--cli", "record", "start"}, session->env());
            if (start.output.find("didn't answer") == std::string::npos) break;
        }
        EXPECT_EQ(start.status, 0) << start.output;
        const auto take = waitForRecording();
        if (take.empty()) return {};
        act();
        auto stop = runCapturing({VELMO_BINARY, "--cli", "record", "stop"}, session->env());
        EXPECT_EQ(stop.status, 0) << stop.output;
        if (!saved(take)) {
            ADD_FAILURE() << "the take was not saved\n" << log();
            return {};
        }
        return take;
    }

    // The saved take's changed areas never exceed the boxes that hold them and some are small
    // enough to show; the editor, which opens the new take, draws a bar for each. Then velmo
    // quits. The editor's shot is saved as `shot`.
    void shownInTheLane(const std::filesystem::path& take, const std::string& shot) {
        ASSERT_FALSE(take.empty());
        auto project = Project::load(take);
        ASSERT_TRUE(project);
        std::vector<double> small; // the times of entries tall enough to find on a shot
        for (const auto& a : project->recording.activity) {
            EXPECT_LE(a.a, (a.x1 - a.x0) * (a.y1 - a.y0) + 1e-9) << "at " << a.t;
            if (a.a < 0.3 && a.a > 0.001) small.push_back(a.t);
        }
        EXPECT_GE(small.size(), 5u) << project->recording.activity.size() << " entries";

        session->xdotool({"windowsize", "--sync", mainWindow, "1200", "800"});
        const auto at0 = stillStem(std::nullopt);
        ASSERT_TRUE(at0) << "no timeline\n" << log();
        const QImage picture = windowPicture(*session, mainWindow, scratch());
        session->shot(mainWindow, shot);
        // Whole seconds on, as many as the take holds: the scale to a fraction of a pixel.
        const int seconds = int(project->recording.duration - 0.2);
        ASSERT_GE(seconds, 1);
        for (int i = 0; i < seconds; ++i)
            session->key(mainWindow, "Right");
        const auto later = stillStem(at0);
        ASSERT_TRUE(later) << "the playhead did not move";
        const double pps = double(later->x - at0->x) / seconds;
        // The lane lies below the 22-point ruler; a bar stands on a line 4 points above its
        // bottom and reaches up to 6 points below its top, so its third row is ground
        // everywhere. A bar is the accent colour at 35 % over that ground.
        const int lane = at0->top + 22;
        auto near = [](int shown, int ground, int accent) {
            return std::abs(shown - (0.65 * ground + 0.35 * accent)) < 25;
        };
        auto isBar = [&](int x) {
            const QRgb ground = picture.pixel(x, lane + 2), bar = picture.pixel(x, lane + 25);
            return near(qRed(bar), qRed(ground), 8) && near(qGreen(bar), qGreen(ground), 123) &&
                   near(qBlue(bar), qBlue(ground), 230);
        };
        std::string drawn; // where bars are, for a failure's message
        for (int x = at0->x + 1, from = -1; x < picture.width(); ++x) {
            if (isBar(x) && from < 0) from = x;
            if (!isBar(x) && from >= 0) {
                drawn += std::to_string(from) + "-" + std::to_string(x - 1) + " ";
                from = -1;
            }
        }
        for (double t : small) {
            const int x = int(std::lround(at0->x + 1 + (t + 0.05) * pps));
            EXPECT_TRUE(isBar(x - 1) || isBar(x) || isBar(x + 1))
                << "no bar at " << t << " s (x " << x << ", " << pps << " per second); bars at "
                << drawn;
        }
        quit();
    }

    std::filesystem::path scratch() const { return session->home().parent_path() / "editor.png"; }

    // The playhead's stem once it stands at the same place in two looks 400 ms apart, away from
    // `previous`; none when it does not.
    std::optional<Stem> stillStem(const std::optional<Stem>& previous) {
        std::optional<Stem> now, before;
        waitFor(
            [&] {
                std::this_thread::sleep_for(400ms);
                before =
                    std::exchange(now, findStem(windowPicture(*session, mainWindow, scratch())));
                return now && before && now->x == before->x && now->top == before->top &&
                       (!previous || now->x != previous->x);
            },
            60);
        return now && before && now->x == before->x ? now : std::nullopt;
    }
};

TEST_F(ActivityLaneApp, AnAreaTakeShowsTheWindowMovedAcrossIt) {
    if (!session) return;
    x11::Connection x(session->display());
    const std::uint32_t display = x11::Desktop(x).monitors().front().id;
    ChildProcess mover({"xmessage", "-geometry", "200x100+300+300", "moving"},
                       {session->env(), session->home().parent_path() / "xmessage.log", {}});
    const auto window = session->waitForWindow("xmessage", 20s);
    ASSERT_TRUE(window);
    const auto take = record(
        R"({"area":{"_0":)" + std::to_string(display) + R"(,"_1":[[200,150],[800,500]]}})", [&] {
            for (int step = 0; step <= 40; ++step) {
                session->xdotool({"windowmove", *window, std::to_string(300 + step * 5), "300"});
                std::this_thread::sleep_for(50ms);
            }
        });
    shownInTheLane(take, "e2e-activity-area");
}

TEST_F(ActivityLaneApp, AWindowTakeShowsTheTyping) {
    if (!session) return;
    if (runCapturing({"/usr/bin/python3", "-c", "import tkinter"}).status != 0)
        GTEST_SKIP() << "python3-tk is not installed (scripts/deps.sh --test)";
    ChildProcess editor({"/usr/bin/python3", "-c",
                         "import tkinter as tk\n"
                         "r = tk.Tk(); r.title('typing'); r.geometry('420x120+300+200')\n"
                         "t = tk.Text(r); t.pack(fill='both', expand=True); t.focus_set()\n"
                         "r.mainloop()\n"},
                        {session->env(), session->home().parent_path() / "typing.log", {}});
    const auto window = session->waitForWindow("typing", 20s);
    ASSERT_TRUE(window);
    const auto take = record(R"({"window":{"_0":)" + *window + "}}", [&] {
        session->xdotool({"windowactivate", "--sync", *window});
        session->xdotool({"type", "--delay", "40", "typing into the recorded window\nline two\n"});
    });
    shownInTheLane(take, "e2e-activity-window");
}

// A display take with the recording bar, the panel (its notes typed into, the camera's picture
// in it) and nothing else changing holds no activity where our hidden windows lie, and its first
// edit zooms nowhere; a window moved on the desktop then is the only activity, and is zoomed on.
TEST_F(ActivityLaneApp, OurHiddenWindowsAreNoActivityAndAMovedWindowIs) {
    if (!session) return;
    x11::Connection x(session->display());
    const auto monitor = x11::Desktop(x).monitors().front();
    ChildProcess mover({"xmessage", "-geometry", "200x100+300+600", "moving"},
                       {session->env(), session->home().parent_path() / "xmessage.log", {}});
    const auto window = session->waitForWindow("xmessage", 20s);
    ASSERT_TRUE(window);
    writeSettings(R"({"velmo.camTestPattern":true,"velmo.notchBar":true,)"
                  R"("velmo.lastCapture":{"source":{"display":{"_0":)" +
                  std::to_string(monitor.id) +
                  R"(}},"mic":false,"systemAudio":false,"camera":true,"cameraID":"test-pattern",)"
                  R"("countdown":false}})");
    ASSERT_TRUE(launchVelmo());
    session->xdotool({"key", "super+shift+r"});
    const auto take = waitForRecording(0);
    ASSERT_FALSE(take.empty());
    const auto panel = session->waitForWindow("Recording controls", 20s);
    const auto bar = session->waitForWindow("Recording bar", 20s);
    ASSERT_TRUE(panel && bar);
    const auto panelBox = session->geometry(*panel), barBox = session->geometry(*bar);
    ASSERT_TRUE(panelBox && barBox);
    // The notes take the keyboard: their caret blinks from now on.
    session->xdotool({"windowactivate", *panel});
    session->xdotool({"type", "--delay", "60", "notes"});
    // Still for five seconds of the take at least: the first checkpoint is written then.
    ASSERT_TRUE(pollUntil([&] { return std::filesystem::exists(take / "progress.json"); }, 60s));
    for (int step = 0; step <= 30; ++step) {
        session->xdotool({"windowmove", *window, std::to_string(300 + step * 10), "600"});
        std::this_thread::sleep_for(50ms);
    }
    session->xdotool({"key", "super+shift+s"});
    ASSERT_TRUE(saved(take)) << log();

    auto project = Project::load(take);
    ASSERT_TRUE(project);
    const double W = monitor.frame.size.width, H = monitor.frame.size.height;
    auto overlaps = [&](const Activity& a, const UiSession::Geometry& g) {
        const double x0 = (g.x - monitor.frame.origin.x) / W,
                     y0 = (g.y - monitor.frame.origin.y) / H;
        return a.x0 < x0 + g.width / W && x0 < a.x1 && a.y0 < y0 + g.height / H && y0 < a.y1;
    };
    // Where the window moved, with room for its frame.
    const UiSession::Geometry path{250, 550, 560, 200};
    std::size_t moved = 0;
    for (const auto& a : project->recording.activity) {
        EXPECT_FALSE(overlaps(a, *panelBox)) << "activity in the panel at " << a.t << " s";
        EXPECT_FALSE(overlaps(a, *barBox)) << "activity in the recording bar at " << a.t << " s";
        moved += overlaps(a, path);
    }
    EXPECT_GE(moved, 3u) << project->recording.activity.size() << " entries";
    EXPECT_EQ(moved, project->recording.activity.size()) << "activity away from the window";
    const auto& zooms = project->edit().zooms;
    ASSERT_FALSE(zooms.empty()) << "no zoom on the moved window";
    const double firstMove =
        project->recording.activity.empty() ? 0 : project->recording.activity.front().t;
    for (const auto& z : zooms)
        EXPECT_GE(z.end, firstMove)
            << "a zoom from " << z.start << " to " << z.end << " s, before anything moved";
    quit();
}

} // namespace
} // namespace velmo::test
