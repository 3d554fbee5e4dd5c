// Recording on GNOME as Debian 12 ships it: gnome-shell's own screen cast through
// xdg-desktop-portal-gnome and PipeWire, on a private headless GNOME desktop whose share dialog the
// test answers and whose pointer it moves.

#include "capture/real_capture_fixture.h"
#include "model/project.h"
#include "platform/desktop/desktop_windows.h"
#include "platform/x11/x11_connection.h"

#include <algorithm>
#include <array>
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

    // Walks the desktop's pointer along y from x0 to x1 (monitor pixels) in steps, letting the
    // recording run between them.
    void walkPointer(double x0, double x1, double y, int steps) {
        for (int i = 0; i <= steps; ++i) {
            gnomeSession_->movePointer(x0 + (x1 - x0) * i / steps, y);
            loop_.runFor(0.05);
        }
    }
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

} // namespace
} // namespace velmo
