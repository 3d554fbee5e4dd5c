// Frames of real recordings under Xvfb: the picture a take opens with is as sharp as the pictures
// of the same still screen after it.

#include "capture/real_capture_fixture.h"
#include "platform/media/media_probe.h"
#include "support/child_process.h"
#include "support/ui_session.h"

namespace velmo {
namespace {

using RealRecordingPictures = test::RealCapture;

// The first picture of an area take and of a window take holds the text as legibly as the
// picture of the same still screen a second later: both are as close to the screen itself.
TEST_F(RealRecordingPictures, TheFirstPictureOfAnAreaOrWindowTakeIsAsSharpAsTheRest) {
    for (const char* tool : {"xmessage", "xdotool", "ffmpeg"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    const xcb_window_t page = showText("page", 40, 40, 610, 440);
    ASSERT_NE(page, 0u);
    const struct {
        const char* name;
        RecordOptions::Source source;
        Rect onScreen; // what the take shows, on the screen
    } cases[] = {
        {"area", RecordOptions::Source::area(firstDisplay(), Rect{{50, 50}, {604, 394}}),
         Rect{{50, 50}, {604, 394}}},
        {"window", RecordOptions::Source::window(page), Rect{{40, 40}, {610, 440}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(beginWithoutSound(c.source));
        loop_.runFor(1.6);
        std::optional<Project::Ptr> project;
        ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
        ASSERT_TRUE(project && *project);
        const auto movie = (*project)->folder() / "screen.mov";

        const auto first = pictureAt(movie, 0, dir_ / (std::string(c.name) + "-first.png"));
        const auto later = pictureAt(movie, 1.2, dir_ / (std::string(c.name) + "-later.png"));
        // The screen itself, as x11grab reads it.
        const auto screen = dir_ / (std::string(c.name) + "-screen.png");
        auto grab = test::runCapturing(
            {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-video_size",
             std::to_string(int(c.onScreen.size.width)) + "x" +
                 std::to_string(int(c.onScreen.size.height)),
             "-i",
             xvfb_->display() + "+" + std::to_string(int(c.onScreen.origin.x)) + "," +
                 std::to_string(int(c.onScreen.origin.y)),
             "-frames:v", "1", screen.string()});
        ASSERT_EQ(grab.status, 0) << grab.output;
        if (auto shots = test::shotsFolder())
            for (const auto& png : {first, later, screen})
                std::filesystem::copy_file(png, *shots / ("take-" + png.filename().string()),
                                           std::filesystem::copy_options::overwrite_existing);
        EXPECT_GT(darkShare(later), 0.02) << "no text in the take";
        // The first picture is about as close to the screen as the later one (which the still
        // screen's repeats refine further), and legible: a starved one was 17 dB off.
        const double opening = psnr(first, screen), after = psnr(later, screen);
        EXPECT_GT(opening, after - 6);
        EXPECT_GT(opening, 30);
    }
}

// A window that grows while it is recorded keeps its proportions in the take: fitted inside the
// size it had when the take began, centred, with black bars, not stretched unevenly.
TEST_F(RealRecordingPictures, AWindowThatGrowsIsFittedInsideTheTakeKeepingItsProportions) {
    for (const char* tool : {"xmessage", "xdotool", "ffmpeg"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    const xcb_window_t window = showWindow("grower", "#2060d0", 40, 40, 604, 292);
    ASSERT_NE(window, 0u);
    ASSERT_NO_FATAL_FAILURE(beginWithoutSound(RecordOptions::Source::window(window)));
    loop_.runFor(0.6);
    auto grown = test::runCapturing(
        {"xdotool", "windowsize", "--sync", std::to_string(window), "700", "412"}, clientEnv());
    ASSERT_EQ(grown.status, 0) << grown.output;
    // Recorded until the grown window is in the movie on disk: a loaded machine may deliver its
    // first picture after any fixed time.
    const std::array<int, 3> blue{0x20, 0x60, 0xd0}, black{0, 0, 0};
    EXPECT_TRUE(recordUntilTheMovie([&](const std::filesystem::path& movie) {
        return readPictureShare(movie, Picture::last, 0, 0, 50, 292, black).value_or(0) > 0.95;
    })) << "the grown window never reached the movie";
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    EXPECT_EQ((*project)->recording.pixelSize, (Size{604, 292}));
    const auto movie = (*project)->folder() / "screen.mov";
    if (auto shots = test::shotsFolder()) pictureAt(movie, 1.4, *shots / "take-grown-window.png");
    // 700 x 412 scaled by 292 / 412 is 496 x 292, 54 pixels in from each side.
    EXPECT_GT(pictureShare(movie, Picture::last, 0, 0, 50, 292, black), 0.95);
    EXPECT_GT(pictureShare(movie, Picture::last, 554, 0, 50, 292, black), 0.95);
    EXPECT_GT(pictureShare(movie, Picture::last, 60, 0, 484, 292, blue), 0.9);
    // Before it grew, the window filled the take.
    EXPECT_GT(pictureShare(movie, Picture::first, 0, 0, 604, 292, blue), 0.9);
}

// A take stopped while paused ends with the screen as it was when the pause began: what was
// shown only during the pause (a window, a window's new size, the camera's pictures) is not in it.
TEST_F(RealRecordingPictures, AStopDuringAPauseLeavesThePauseOut) {
    for (const char* tool : {"xmessage", "xdotool", "ffmpeg"})
        if (!test::findProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    const std::array<int, 3> red{0xd0, 0x20, 0x20}, blue{0x20, 0x60, 0xd0};
    const xcb_window_t subject = showWindow("subject", "#2060d0", 700, 100, 300, 200);
    ASSERT_NE(subject, 0u);
    struct Case {
        const char* name;
        RecordOptions::Source source;
        // Changes the screen during the pause; then whether the last picture still shows the
        // screen from before it.
        std::function<void()> change;
        std::function<bool(const std::filesystem::path&)> before;
    };
    const Case cases[] = {
        {"display", RecordOptions::Source::display(firstDisplay()),
         [&] { showWindow("private", "#d02020", 900, 450, 200, 150); },
         [&](const std::filesystem::path& movie) {
             return pictureShare(movie, Picture::last, 900, 450, 200, 150, red) < 0.05;
         }},
        {"area", RecordOptions::Source::area(firstDisplay(), Rect{{100, 100}, {500, 300}}),
         [&] { showWindow("private2", "#d02020", 300, 200, 150, 100); },
         [&](const std::filesystem::path& movie) {
             return pictureShare(movie, Picture::last, 200, 100, 150, 100, red) < 0.05;
         }},
        {"window", RecordOptions::Source::window(subject),
         [&] {
             auto grown = test::runCapturing(
                 {"xdotool", "windowsize", "--sync", std::to_string(subject), "600", "200"},
                 clientEnv());
             EXPECT_EQ(grown.status, 0) << grown.output;
         },
         [&](const std::filesystem::path& movie) {
             // Grown, it would be fitted with bars above and below.
             return pictureShare(movie, Picture::last, 0, 0, 300, 200, blue) > 0.9;
         }},
        {"camera", RecordOptions::Source::camera(), [] {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(beginWithoutSound(c.source));
        ASSERT_TRUE(loop_.runUntil([&] { return recorder_->clock().elapsed() >= 1; }, 120));
        recorder_->pause();
        const double recorded = recorder_->clock().elapsed();
        c.change();
        // The capture goes on during the pause and sees the change.
        loop_.runFor(1.0);
        std::optional<Project::Ptr> project;
        ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
        ASSERT_TRUE(project && *project);
        const auto movie = (*project)->folder() / "screen.mov";
        if (auto shots = test::shotsFolder())
            pictureAt(movie, std::max(0.0, (*project)->recording.duration - 0.05),
                      *shots / ("take-stopped-paused-" + std::string(c.name) + ".png"));
        if (c.before) {
            EXPECT_TRUE(c.before(movie)) << "the last picture is from the pause";
        }
        // What was recorded before the pause is kept whole.
        EXPECT_GE((*project)->recording.duration, recorded - 0.05);
        EXPECT_GE(probeMedia(movie).duration, recorded - 0.1);
    }
}

} // namespace
} // namespace velmo
