#include "capture/real_capture_fixture.h"
#include "model/json.h"
#include "model/project.h"
#include "platform/media/media_probe.h"
#include "support/child_process.h"
#include "support/x_test_desktop.h"

#include <cmath>
#include <fstream>
#include <thread>

namespace velmo {
namespace {

using test::RealCapture;

// A 16-bit stereo WAV file holding a sine tone.
void writeTone(const std::filesystem::path& file, double seconds, double frequency) {
    const int rate = 48000;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::vector<std::int16_t> data(std::size_t(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        data[2 * i] = data[2 * i + 1] =
            static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * frequency * i / rate));
    std::ofstream out(file, std::ios::binary);
    auto put = [&](std::uint32_t v, int bytes) {
        out.write(reinterpret_cast<const char*>(&v), bytes);
    };
    std::uint32_t size = frames * 4;
    out.write("RIFF", 4);
    put(36 + size, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    out.write("data", 4);
    put(size, 4);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
}

bool libraryIsEmpty(const std::filesystem::path& library) {
    return std::filesystem::is_empty(library);
}

TEST_F(RealCapture, RecordsADisplayWithSoundCursorClicksAndKeys) {
    for (const char* tool : {"xdotool", "paplay"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    settings_->set("velmo.keys", true);
    test::TempDir sounds;
    writeTone(sounds / "tone.wav", 8, 660); // longer than the take

    RecordOptions options;
    options.source = RecordOptions::Source::display(firstDisplay());
    options.mic = true;
    options.systemAudio = true;
    ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
    const HostTime asked = Clock::monotonic().now();
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    const HostTime began = Clock::monotonic().now();
    ASSERT_TRUE(recorder_->state().is(Recorder::State::Kind::recording));

    // A window that moves across the screen while the user clicks and presses a shortcut.
    test::TestWindow window(*x_, {{100, 100}, {300, 200}}, 0x3366cc, "Mover", 424242);
    // xdotool runs beside the loop, so sampling goes on while it works.
    std::vector<std::unique_ptr<test::ChildProcess>> tools;
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        tools.push_back(std::make_unique<test::ChildProcess>(
            args, test::ChildProcess::Options{{xvfb_->envEntry()}, {}, {}}));
    };
    test::ChildProcess player({"paplay", (sounds / "tone.wav").string()}, {pulse_->env(), {}, {}});
    for (int step = 0; step < 25; ++step) {
        window.move(100 + step * 30, 100 + step * 10);
        if (step == 3) xdotool({"mousemove", "640", "360"});
        if (step == 8) xdotool({"click", "1"});
        if (step == 12) xdotool({"key", "ctrl+shift+r"});
        if (step == 16) xdotool({"type", "hi"}); // typing is no shortcut
        loop_.runFor(0.2);
    }
    for (auto& tool : tools)
        tool->wait(std::chrono::seconds(10));
    std::optional<Project::Ptr> project;
    const HostTime stopping = Clock::monotonic().now();
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    const HostTime stopped = Clock::monotonic().now();
    ASSERT_TRUE(project && *project);
    const auto& folder = (*project)->folder();
    const auto& rec = (*project)->recording;

    // As long as the recorder ran, however slowly a loaded machine ran the loop (the first
    // picture may come a little after the start).
    EXPECT_GT(rec.duration, toSeconds(stopping - began) - 1.0);
    EXPECT_LT(rec.duration, toSeconds(stopped - asked) + 0.1);
    EXPECT_EQ(rec.pixelSize, (Size{1280, 720}));
    auto info = probeMedia(folder / "screen.mov");
    ASSERT_TRUE(info.hasVideo());
    EXPECT_NEAR(info.firstVideo()->duration, rec.duration, 0.25);
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 2u); // system sound, then the microphone
    EXPECT_NEAR(audio[0]->end(), rec.duration, 0.5);
    // The test daemon's sine source hands out its sound in blocks of about 2 s, so the
    // microphone track may end up to one block before the picture.
    EXPECT_GT(audio[1]->end(), rec.duration - 2.5);
    EXPECT_LT(audio[1]->end(), rec.duration + 0.5);
    EXPECT_EQ(rec.audioTracks, (std::vector<std::string>{"system", "mic"}));

    EXPECT_GT(rec.cursor.size(), 150u); // 60 a second
    ASSERT_EQ(rec.clicks.size(), 1u);
    EXPECT_NEAR(rec.clicks[0].x, 0.5, 0.01);
    EXPECT_NEAR(rec.clicks[0].y, 0.5, 0.01);
    ASSERT_TRUE(rec.keystrokes);
    ASSERT_EQ(rec.keystrokes->size(), 1u);
    EXPECT_EQ(rec.keystrokes->at(0).label, "⌃⇧R");
    ASSERT_TRUE(rec.cursorShapes && !rec.cursorShapes->empty());
    EXPECT_TRUE(std::filesystem::exists(folder / rec.cursorShapes->at(0).file));
    EXPECT_FALSE(rec.activity.empty()); // the moving window
    EXPECT_FALSE(std::filesystem::exists(folder / "progress.json"));

    // Other tools read the take without complaint: every stamp they derive from the stated frame
    // rate increases.
    if (test::findProgram("ffmpeg")) {
        auto decoded = test::runCapturing({"ffmpeg", "-nostdin", "-v", "error", "-i",
                                           (folder / "screen.mov").string(), "-f", "null", "-"},
                                          {}, std::chrono::seconds(120));
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.output, "");
    }
}

TEST_F(RealCapture, MissingDisplayFailsBeforeAnyFileIsWritten) {
    auto display = firstDisplay();
    test::ScopedEnv noDisplay({"DISPLAY="});
    x11::X11ScreenCapture nowhere("", nullptr);
    Recorder recorder(Recorder::Services{loop_, Clock::monotonic(), *settings_, nowhere,
                                         *backends_.audio, *backends_.cameras, *backends_.input,
                                         power_, library(), nullptr, nullptr, nullptr});
    RecordOptions options;
    options.source = RecordOptions::Source::display(display);
    auto error = test::messageOf(run(recorder.prepare(options)));
    EXPECT_NE(error.find("X11 desktop"), std::string::npos) << error;
    EXPECT_TRUE(libraryIsEmpty(library()));
}

TEST_F(RealCapture, StoppedSoundServerFailsAndLeavesNothingBehind) {
    pulse_->stop();
    struct Case {
        bool system, mic;
        std::string message;
    } cases[] = {
        {true, false, "The sound server isn't running"},
        // Without a server the device list is empty, as on a machine without microphones.
        {false, true, "No microphone found. Connect one, or turn the mic off."},
    };
    for (const auto& c : cases) {
        RecordOptions options;
        options.source = RecordOptions::Source::display(firstDisplay());
        options.systemAudio = c.system;
        options.mic = c.mic;
        auto error = test::messageOf(run(recorder_->prepare(options)));
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_TRUE(libraryIsEmpty(library()));
    }
}

TEST_F(RealCapture, MissingCameraFailsAndLeavesNothingBehind) {
    settings_->set(v4l2::V4l2Cameras::kTestPatternSetting, false);
    RecordOptions options;
    options.source = RecordOptions::Source::camera();
    auto error = test::messageOf(run(recorder_->prepare(options)));
    EXPECT_EQ(error, "The camera couldn't start: No camera found. Choose another one.");
    EXPECT_TRUE(libraryIsEmpty(library()));
}

// A recorded window that grows and then moves: the pointer over it is recorded where the picture
// draws the window (fitted inside the take, keeping its proportions), and clicks on it count
// where its first place ended.
TEST_F(RealCapture, InAWindowTakeThePointerAndClicksFollowTheWindow) {
    for (const char* tool : {"xmessage", "xdotool"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        auto r = test::runCapturing(args, clientEnv());
        EXPECT_EQ(r.status, 0) << r.output;
    };
    auto pointTo = [&](int x, int y) {
        xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    };
    pointTo(5, 5);
    const xcb_window_t window = showWindow("tracked", "#2060d0", 40, 40, 300, 400);
    ASSERT_NE(window, 0u);
    ASSERT_NO_FATAL_FAILURE(beginWithoutSound(RecordOptions::Source::window(window)));

    // 600 x 400 in a take of 300 x 400: drawn 300 x 200, 100 pixels down.
    const Rect drawn{{0, 0.25}, {1, 0.5}};
    Rect place{{40, 40}, {600, 400}};
    auto inTake = [&](double x, double y) {
        return Point{(x - place.origin.x) * 0.5 / 300, (100 + (y - place.origin.y) * 0.5) / 400};
    };
    // Until the newest sample (or click) is where the pointer at (x, y) belongs.
    auto recordedAt = [&](double x, double y, bool click = false) {
        const Point want = inTake(x, y);
        return loop_.runUntil(
            [&] {
                const auto r = recorder_->snapshot(0);
                if (click ? r.clicks.empty() : r.cursor.empty()) return false;
                const double px = click ? r.clicks.back().x : r.cursor.back().x;
                const double py = click ? r.clicks.back().y : r.cursor.back().y;
                return std::abs(px - want.x) < 0.01 && std::abs(py - want.y) < 0.01;
            },
            120);
    };
    xdotool({"windowsize", "--sync", std::to_string(window), "600", "400"});
    // Off the window, the pointer is recorded off its picture too: once it is, the take knows
    // the window's new size.
    EXPECT_TRUE(recordedAt(5, 5));
    const std::size_t over = recorder_->snapshot(0).cursor.size();
    const Point offBefore = inTake(5, 5);
    pointTo(500, 300); // outside the window's first place
    EXPECT_TRUE(recordedAt(500, 300));
    xdotool({"click", "3"});
    EXPECT_TRUE(recordedAt(500, 300, true));

    place.origin = {600, 250};
    pointTo(5, 5);
    xdotool({"windowmove", "--sync", std::to_string(window), "600", "250"});
    EXPECT_TRUE(recordedAt(5, 5));
    const Point offAfter = inTake(5, 5);
    for (auto [x, y] : {std::pair{650, 300}, std::pair{1150, 600}, std::pair{900, 400}}) {
        pointTo(x, y);
        EXPECT_TRUE(recordedAt(x, y));
    }
    xdotool({"click", "3"});
    EXPECT_TRUE(recordedAt(900, 400, true));
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    const auto& rec = (*project)->recording;
    EXPECT_EQ(rec.pixelSize, (Size{300, 400}));
    ASSERT_EQ(rec.clicks.size(), 2u);
    // Every sample while the pointer was over the window lies inside the drawn window.
    auto inside = [&](const auto& p) {
        return p.x >= drawn.origin.x && p.x <= drawn.origin.x + drawn.size.width &&
               p.y >= drawn.origin.y && p.y <= drawn.origin.y + drawn.size.height;
    };
    for (std::size_t i = over; i < rec.cursor.size(); ++i) {
        const auto& p = rec.cursor[i];
        // Off the window, before and after it moved.
        if (std::abs(p.x - offBefore.x) < 0.01 && std::abs(p.y - offBefore.y) < 0.01) continue;
        if (std::abs(p.x - offAfter.x) < 0.01 && std::abs(p.y - offAfter.y) < 0.01) continue;
        EXPECT_TRUE(inside(p)) << "sample " << i << " at (" << p.x << ", " << p.y << ")";
    }
    for (const auto& c : rec.clicks)
        EXPECT_TRUE(inside(c)) << "click at (" << c.x << ", " << c.y << ")";
}

TEST_F(RealCapture, CameraOnlyTakeWithTheTestPattern) {
    RecordOptions options;
    options.source = RecordOptions::Source::camera();
    options.mic = true;
    ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
    const HostTime asked = Clock::monotonic().now();
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    // Two seconds of take time: a loaded machine generates the pattern's first pictures late.
    ASSERT_TRUE(loop_.runUntil([&] { return recorder_->clock().elapsed() >= 2; }, 120));
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    const HostTime stopped = Clock::monotonic().now();
    auto info = probeMedia((*project)->folder() / "screen.mov");
    EXPECT_TRUE(info.hasVideo());
    EXPECT_TRUE(info.hasAudio());
    // About what the take's clock showed, and no longer than the recorder ran.
    EXPECT_GT(info.duration, 1.5);
    EXPECT_LT(info.duration, toSeconds(stopped - asked) + 0.1);
}

} // namespace
} // namespace velmo
