// Frames of real recordings under Xvfb: the picture a take opens with is as sharp as the pictures
// of the same still screen after it.

#include "capture/real_capture_fixture.h"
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
        RecordOptions options;
        options.source = c.source;
        options.mic = false;
        options.systemAudio = false;
        ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
        ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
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
    RecordOptions options;
    options.source = RecordOptions::Source::window(window);
    options.mic = false;
    options.systemAudio = false;
    ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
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

} // namespace
} // namespace velmo
