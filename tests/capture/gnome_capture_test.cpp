// Recording on GNOME as Debian 12 ships it: gnome-shell's own screen cast through
// xdg-desktop-portal-gnome and PipeWire, on a private headless GNOME desktop whose share dialog the
// test answers and whose pointer it moves.

#include "capture/real_capture_fixture.h"
#include "model/project.h"
#include "platform/desktop/desktop_windows.h"
#include "platform/x11/x11_connection.h"
#include "support/media_fixture.h"
#include "support/ui_session.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <gtest/gtest.h>

namespace velmo {
namespace {

class GnomeCapture : public test::RealCapture {
protected:
    void SetUp() override {
        gnome_ = test::GnomeSession::Options{};
        RealCapture::SetUp();
    }

    // Prepares a recording of `source`, answering the share dialog when it asks.
    void prepare(RecordOptions::Source source, bool asks = true) {
        auto answer = gnomeSession_->answerShareDialog(asks ? test::GnomeSession::Answer::share
                                                            : test::GnomeSession::Answer::cancel);
        RecordOptions options;
        options.source = source;
        ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "") << gnomeSession_->logs();
        // A dialog nobody expected would have been cancelled, and the preparation declined.
        if (asks) {
            EXPECT_EQ(answer->wait(std::chrono::seconds(10)), 0);
        } else {
            EXPECT_TRUE(answer->running());
        }
    }

    void start(RecordOptions::Source source, bool asks = true) {
        prepare(source, asks);
        ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    }

    Project::Ptr stop() {
        std::optional<Project::Ptr> project;
        EXPECT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
        return project ? *project : nullptr;
    }

    // Starts a moving picture in an X11 window of 320 × 240 (a ball on black), its frame placed
    // at (x, y); the window's id once it shows.
    std::string startAnimation(int x, int y) {
        animation_ = gnomeSession_->launch(
            {"gst-launch-1.0", "-q", "videotestsrc", "pattern=ball", "is-live=true", "!",
             "video/x-raw,width=320,height=240,framerate=30/1", "!", "ximagesink"},
            "animation.log");
        std::string id;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             id.empty() && std::chrono::steady_clock::now() < until;) {
            auto found = test::runCapturing(
                {"xdotool", "search", "--onlyvisible", "--name", "^gst-launch"}, desktopEnv());
            id = found.output.substr(0, found.output.find('\n'));
        }
        EXPECT_FALSE(id.empty()) << gnomeSession_->logs();
        if (!id.empty())
            test::runCapturing({"xdotool", "windowmove", id, std::to_string(x), std::to_string(y)},
                               desktopEnv());
        return id;
    }

    // Records the window the test picks in the share dialog by its title.
    void startWindow(const std::string& title) {
        auto answer = gnomeSession_->answerShareDialog(test::GnomeSession::Answer::share, title);
        RecordOptions options;
        options.source = RecordOptions::Source::window(0);
        auto failure = test::messageOf(run(recorder_->prepare(options)));
        ASSERT_EQ(answer->wait(std::chrono::seconds(10)), 0) << gnomeSession_->logs();
        ASSERT_EQ(failure, "") << gnomeSession_->logs();
        ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    }

    // Walks the desktop's pointer along y from x0 to x1 (monitor pixels) in steps, letting the
    // recording run between them.
    void walkPointer(double x0, double x1, double y, int steps) {
        for (int i = 0; i <= steps; ++i) {
            gnomeSession_->movePointer(x0 + (x1 - x0) * i / steps, y);
            loop_.runFor(0.05);
        }
    }

    std::unique_ptr<test::ChildProcess> animation_;
};

// GNOME offers the pointer's picture at a fixed 384 × 384: the take has its cursor track.
TEST_F(GnomeCapture, RecordsThePointerAsTheDesktopMovesIt) {
    start(RecordOptions::Source::display(firstDisplay()));
    walkPointer(200, 1000, 400, 40);
    auto take = stop();
    ASSERT_TRUE(take);
    expectPointerWalk(*take, 200, 1000, 400);
}

// The application hides its windows as a recording begins (see-through first, so the desktop's
// closing animation shows nothing, then unmapped): however soon the writer arms, no picture
// the desktop made before they were gone opens the take.
TEST_F(GnomeCapture, NoPictureShowsAWindowHiddenAsTheRecordingBegan) {
    x11::Connection x(gnomeSession_->x11Display());
    makeRecorder(*backends_.screen, [&x]() -> std::optional<HostTime> {
        awaitWindowManager(x.get());
        return Clock::monotonic().now();
    });
    auto ours = showWindow("ours", "red", 300, 200, 600, 300);
    ASSERT_NE(ours, 0u);
    prepare(RecordOptions::Source::display(firstDisplay()));
    // Pictures of the window arrive meanwhile; then it goes.
    loop_.runFor(0.5);
    std::uint32_t none = 0;
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, ours, x.atom("_NET_WM_WINDOW_OPACITY"),
                        XCB_ATOM_CARDINAL, 32, 1, &none);
    xcb_unmap_window(x.get(), ours);
    xcb_flush(x.get());
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    loop_.runFor(1);
    auto take = stop();
    ASSERT_TRUE(take);
    EXPECT_LT(pictureShare(take->folder() / "screen.mov", Picture::first, 320, 220, 560, 260,
                           {255, 0, 0}),
              0.01)
        << "the hidden window is in the first picture";
}

// Mutter casts an X11 window at (x, y) into a buffer whose top-left lies 10 pixels left of and
// 8 above the window's frame: its invisible borders.
constexpr double kBorderLeft = 10, kBorderTop = 8;

// A window chosen in GNOME's dialog by its title: the take is that window alone, at its own size,
// following its moving picture, with the pointer where it crossed the window.
TEST_F(GnomeCapture, RecordsAWindowChosenInTheDialog) {
    // The rest of the screen shows red; the window never does.
    ASSERT_NE(showWindow("rest", "red", 700, 80, 500, 560), 0u);
    ASSERT_NE(startAnimation(100, 200), "");
    startWindow("gst-launch");
    loop_.runFor(0.5);
    walkPointer(50, 650, 350, 40);
    auto take = stop();
    ASSERT_TRUE(take);
    const auto& rec = take->recording;
    const auto movie = take->folder() / "screen.mov";
    // The frame (320 wide, its title bar above the 240 rows of picture) and its borders.
    const Size size = rec.pixelSize;
    EXPECT_GE(size.width, 320);
    EXPECT_LT(size.width, 400);
    EXPECT_GE(size.height, 240 + 20);
    EXPECT_LT(size.height, 360);
    for (auto which : {Picture::first, Picture::last})
        EXPECT_LT(pictureShare(movie, which, 0, 0, int(size.width), int(size.height), {255, 0, 0}),
                  0.01);
    // The ball moves: the take holds many distinct pictures.
    EXPECT_GT(distinctPictures(movie), 10u);

    // GNOME gives the pointer over the window, in the window's place.
    ASSERT_GT(rec.cursor.size(), 10u) << gnomeSession_->logs();
    auto [left, right] =
        std::minmax_element(rec.cursor.begin(), rec.cursor.end(),
                            [](const auto& a, const auto& b) { return a.x < b.x; });
    EXPECT_LT(left->x, 0.1);
    EXPECT_GT(right->x, 0.9);
    EXPECT_LT(right->x, 1.1); // mutter reports a few pixels past the edge
    EXPECT_NEAR(rec.cursor.back().y, (350 - 200 + kBorderTop) / size.height, 0.03);
    ASSERT_TRUE(rec.cursorShapes && !rec.cursorShapes->empty());
    EXPECT_TRUE(std::filesystem::exists(take->folder() / rec.cursorShapes->front().file));
}

// The window grows while it is recorded: the take keeps its size with the whole window in it, the
// pointer still in the window's place. Then it closes: the take ends there, saved, and says why.
TEST_F(GnomeCapture, AWindowThatGrowsAndClosesIsRecordedToItsEnd) {
    auto window = startAnimation(100, 100);
    ASSERT_NE(window, "");
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startWindow("gst-launch");
    const Size size = recorder_->captureFrame()->size;
    loop_.runFor(0.5);
    test::runCapturing({"xdotool", "windowsize", "--sync", window, "480", "300"}, desktopEnv());
    loop_.runFor(0.5);
    // Along the grown window's middle, past both of its sides.
    const double top = 100 - kBorderTop, middle = top + (300 + 60) / 2.0;
    walkPointer(20, 700, middle, 40);
    ::kill(animation_->pid(), SIGTERM);
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60)) << gnomeSession_->logs();
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "The window being recorded was closed, or the desktop stopped "
                            "sharing it. What was recorded until then was saved."}));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    const auto& rec = take->recording;
    // At the size the window had when it was chosen (even, for the encoder).
    EXPECT_NEAR(rec.pixelSize.width, size.width, 1);
    EXPECT_NEAR(rec.pixelSize.height, size.height, 1);
    EXPECT_GT(rec.duration, 1.5);
    EXPECT_EQ(test::decodeErrors(take->folder() / "screen.mov"), "");
    EXPECT_EQ(Project::all(library()).size(), 1u);
    ASSERT_GT(rec.cursor.size(), 10u);
    auto [left, right] =
        std::minmax_element(rec.cursor.begin(), rec.cursor.end(),
                            [](const auto& a, const auto& b) { return a.x < b.x; });
    EXPECT_LT(left->x, 0.1);
    EXPECT_GT(right->x, 0.9);
    EXPECT_LT(right->x, 1.1);
    EXPECT_NEAR(rec.cursor.back().y, 0.5, 0.05);
}

// Through the desktop's stream too, the first picture of a window take and of an area take holds
// the text as legibly as the picture of the same still screen a second later.
TEST_F(GnomeCapture, TheFirstPictureOfAWindowOrAreaTakeIsAsSharpAsTheRest) {
    const xcb_window_t page = showText("page", 100, 100, 610, 440);
    ASSERT_NE(page, 0u);
    for (const bool window : {true, false}) {
        const std::string name = window ? "window" : "area";
        SCOPED_TRACE(name);
        if (window) {
            startWindow("page");
        } else {
            start(RecordOptions::Source::area(firstDisplay(), Rect{{120, 140}, {560, 360}}));
        }
        loop_.runFor(1.6);
        auto take = stop();
        ASSERT_TRUE(take);
        const auto movie = take->folder() / "screen.mov";
        const auto first = pictureAt(movie, 0, dir_ / (name + "-first.png"));
        const auto later = pictureAt(movie, 1.2, dir_ / (name + "-later.png"));
        if (auto shots = test::shotsFolder())
            for (const auto& png : {first, later})
                std::filesystem::copy_file(png, *shots / ("gnome-take-" + png.filename().string()),
                                           std::filesystem::copy_options::overwrite_existing);
        EXPECT_GT(darkShare(later), 0.02) << "no text in the take";
        // A blurred opening was 17-20 dB off the picture after it.
        EXPECT_GT(psnr(first, later), 30);
    }
}

} // namespace
} // namespace velmo
