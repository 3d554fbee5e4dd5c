// Recording on KDE Plasma as Debian 12 ships it: KWin's own screen cast through
// xdg-desktop-portal-kde and PipeWire, on a private headless KWin whose share dialog the test
// answers and whose pointer it moves.

#include "capture/real_capture_fixture.h"
#include "model/project.h"
#include "support/daemon_wait.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace velmo {
namespace {

class KdeCapture : public test::RealCapture {
protected:
    void SetUp() override {
        kde_ = test::KdeSession::Options{};
        RealCapture::SetUp();
    }

    // Debian 12's xdg-desktop-portal-kde now and then crashes on a loaded headless KWin as its
    // share dialog closes (its Wayland connection fails): then the portal, not the recording,
    // failed, and the test proves nothing either way.
    bool portalCrashed() const {
        return test::readLog(kdeSession_->folder() / "portal-kde.log").find("KCrash") !=
               std::string::npos;
    }
};

// The take follows what the desktop shows: a window the test moves, and the pointer as its own
// track.
TEST_F(KdeCapture, RecordsAMovingWindowAndThePointer) {
    auto window = showWindow("mover", "red", 100, 100, 200, 150);
    ASSERT_NE(window, 0u);
    auto answer = kdeSession_->answerShareDialog(test::KdeSession::Answer::share);
    RecordOptions options;
    options.source = RecordOptions::Source::display(firstDisplay());
    auto failure = test::messageOf(run(recorder_->prepare(options)));
    // The dialog was answered and the portal started the stream, whatever it then carries.
    const auto answered = answer->wait(std::chrono::seconds(10));
    if (answered != 0 && portalCrashed())
        GTEST_SKIP() << "xdg-desktop-portal-kde crashed as its share dialog closed";
    ASSERT_EQ(answered, 0) << desktopLogs();
    if (failure.find("didn't deliver any picture") != std::string::npos &&
        test::readLog(kdeSession_->folder() / "kwin.log").find("paused  ->  streaming") !=
            std::string::npos)
        GTEST_SKIP() << "KWin 5.27 on its virtual output (--virtual, no GPU) never tells its "
                        "screen casts that a frame was shown (its virtual back end's present() "
                        "only arms the vsync monitor and emits no outputChange), so the portal's "
                        "display stream is streaming but carries no picture";
    ASSERT_EQ(failure, "") << desktopLogs();
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    loop_.runFor(0.5);
    auto geometry =
        test::runCapturing({"xdotool", "getwindowgeometry", std::to_string(window)}, desktopEnv());
    constexpr int kSteps = 40;
    for (int i = 0; i <= kSteps; ++i) {
        kdeSession_->movePointer(200 + 800.0 * i / kSteps, 400);
        test::runCapturing({"xdotool", "windowmove", std::to_string(window),
                            std::to_string(100 + 800 * i / kSteps), "100"},
                           desktopEnv());
        loop_.runFor(0.05);
    }
    loop_.runFor(0.5);
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    const auto& take = **project;
    const auto movie = take.folder() / "screen.mov";

    // The window's first place is red in the first picture, its last place in the last one.
    const std::array<int, 3> red{255, 0, 0};
    EXPECT_GT(pictureShare(movie, Picture::first, 120, 140, 160, 80, red), 0.9)
        << geometry.output << desktopLogs();
    EXPECT_LT(pictureShare(movie, Picture::first, 920, 140, 160, 80, red), 0.1);
    EXPECT_GT(pictureShare(movie, Picture::last, 920, 140, 160, 80, red), 0.9);
    EXPECT_LT(pictureShare(movie, Picture::last, 120, 140, 160, 80, red), 0.1);

    expectPointerWalk(take, 200, 1000, 400);
}

// A window chosen in KDE's dialog: KWin casts a window from the window's own pictures, which
// reach its casts where a whole output's do not.
TEST_F(KdeCapture, RecordsAWindowChosenInTheDialog) {
    auto animation = kdeSession_->launch(
        {"gst-launch-1.0", "-q", "videotestsrc", "pattern=ball", "is-live=true", "!",
         "video/x-raw,width=320,height=240,framerate=30/1", "!", "ximagesink"},
        "animation.log");
    auto answer = kdeSession_->answerShareDialog(test::KdeSession::Answer::share, "gst-launch");
    RecordOptions options;
    options.source = RecordOptions::Source::window(0);
    auto failure = test::messageOf(run(recorder_->prepare(options)));
    const auto answered = answer->wait(std::chrono::seconds(10));
    if (answered != 0 && portalCrashed())
        GTEST_SKIP() << "xdg-desktop-portal-kde crashed as its share dialog closed";
    ASSERT_EQ(answered, 0) << desktopLogs();
    ASSERT_EQ(failure, "") << desktopLogs();
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    loop_.runFor(1);
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    EXPECT_EQ((*project)->recording.pixelSize, (Size{320, 240}));
    // The ball moves: the take holds more than one distinct picture.
    EXPECT_GT(distinctPictures((*project)->folder() / "screen.mov"), 1u);
}

} // namespace
} // namespace velmo
