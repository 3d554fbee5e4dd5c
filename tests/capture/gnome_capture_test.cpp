// Recording on GNOME as Debian 12 ships it: gnome-shell's own screen cast through
// xdg-desktop-portal-gnome and PipeWire, on a private headless GNOME desktop whose share dialog the
// test answers and whose pointer it moves.

#include "capture/real_capture_fixture.h"
#include "model/project.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace velmo {
namespace {

class GnomeCapture : public test::RealCapture {
protected:
    void SetUp() override {
        gnome_ = test::GnomeSession::Options{};
        RealCapture::SetUp();
    }

    // Prepares and begins a recording of `source`, answering the share dialog when it asks.
    void start(RecordOptions::Source source, bool asks = true) {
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
    const auto& rec = take->recording;
    EXPECT_EQ(rec.pixelSize, (Size{1280, 720}));
    ASSERT_GT(rec.cursor.size(), 20u) << gnomeSession_->logs();
    EXPECT_NEAR(rec.cursor.back().y, 400.0 / 720, 0.02);
    EXPECT_NEAR(rec.cursor.back().x, 1000.0 / 1280, 0.02);
    auto leftmost = std::min_element(rec.cursor.begin(), rec.cursor.end(),
                                     [](const auto& a, const auto& b) { return a.x < b.x; });
    EXPECT_NEAR(leftmost->x, 200.0 / 1280, 0.02);
    ASSERT_TRUE(rec.cursorShapes && !rec.cursorShapes->empty());
    EXPECT_TRUE(std::filesystem::exists(take->folder() / rec.cursorShapes->front().file));
}

} // namespace
} // namespace velmo
