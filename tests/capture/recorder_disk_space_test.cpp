/*
 * Runs the recorder against a made-up amount of free disk space, set just around the reserve that
 * CaptureSink computes. The fixture hands freeBytes to the recorder through a callback, so a test
 * can lower it while a take is running.
 */
#include "capture/recorder_fixture.h"

namespace velmo {
namespace {

using test::messageOf;
using test::RecorderTest;
using Kind = Recorder::State::Kind;

// The fixture's display: 160 x 100 points at scale 1.
std::int64_t reserve() {
    CaptureSink::Config config;
    config.pixelSize = {160, 100};
    return CaptureSink::reserveBytes(config);
}

TEST_F(RecorderTest, AFullDiskRefusesToStartAndCreatesNothing) {
    // One byte short of the reserve is already too little.
    freeBytes = reserve() - 1;
    std::string message;
    // If prepare() does not throw, message stays empty and the comparison below fails.
    try {
        run(recorder->prepare(displayOptions()));
    } catch (const VelmoError& e) {
        message = e.message();
    }
    EXPECT_EQ(message, "There isn't enough free disk space to start a recording. Free some "
                       "space, then try again.");
    EXPECT_TRUE(takeFolders().empty());
    // No stream was made, so the refusal came before any screen capture.
    EXPECT_EQ(screen.streamsMade(), 0);
    EXPECT_TRUE(recorder->state().is(Kind::idle));
}

TEST_F(RecorderTest, SpaceRunningOutStopsWhileTheReserveIsFreeAndSavesTheTake) {
    freeBytes = reserve() + 1'000'000;
    record();
    wait(2);
    EXPECT_TRUE(recorder->state().is(Kind::recording)); // above the reserve: goes on
    auto folder = *recorder->folder();
    freeBytes = reserve() - 1;
    // Waits for both the report and the idle state, so the checks below do not depend on which
    // comes first.
    loop.runUntil([&] { return !failures.empty() && recorder->state().is(Kind::idle); }, 30);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(messageOf(failures[0]),
              "The disk is almost full, so the recording stopped before it ran out of space. "
              "What was recorded until then was saved.");
    ASSERT_TRUE(recorder->keptTake());
    EXPECT_NEAR(recorder->keptTake()->recording.duration, 2, 0.3);
    EXPECT_TRUE(std::filesystem::exists(folder / "project.json"));
}

} // namespace
} // namespace velmo
