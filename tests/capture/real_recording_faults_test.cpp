// Faults injected into real recordings: sound devices that go away, a sound server that dies.

#include "capture/real_capture_fixture.h"
#include "model/project.h"
#include "model/take_files.h"
#include "platform/media/media_probe.h"
#include "platform/sound/audio_reader.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/small_disk.h"
#include "support/x_test_desktop.h"

#include <algorithm>
#include <cmath>

namespace velmo {
namespace {

using test::decodeErrors;
using test::RealCapture;
using test::SmallDisk;
using Kind = Recorder::State::Kind;

// The loudest sample of one track between two times.
double peak(const std::filesystem::path& movie, int trackId, double from, double to) {
    AudioReader::Options o;
    o.format = {48000, 1, SampleType::float32};
    o.trackIds = {trackId};
    o.start = from;
    o.length = to - from;
    AudioReader reader(movie, o);
    double loudest = 0;
    while (auto chunk = reader.read())
        for (float v : chunk->floats)
            loudest = std::max(loudest, double(std::fabs(v)));
    return loudest;
}

// The space a screen-only recording of the fixture's display keeps free.
std::int64_t screenReserve() {
    CaptureSink::Config config;
    config.pixelSize = {1280, 720};
    return CaptureSink::reserveBytes(config);
}

class RealRecordingFaults : public RealCapture {
protected:
    // Runs pactl against the private sound server.
    void pactl(std::vector<std::string> args) {
        auto program = test::findProgram("pactl");
        ASSERT_TRUE(program);
        args.insert(args.begin(), program->string());
        auto result = test::runCapturing(args, pulse_->env());
        ASSERT_EQ(result.status, 0) << result.output;
    }

    void startRecording(bool mic, bool system) {
        RecordOptions options;
        options.source = RecordOptions::Source::display(firstDisplay());
        options.mic = mic;
        options.systemAudio = system;
        ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
        ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
        ASSERT_TRUE(recorder_->state().is(Kind::recording));
    }

    // Take time now as the recorder shows it: whole seconds, up to a tick late.
    double elapsed() { return recorder_->clock().elapsed(); }
};

TEST_F(RealRecordingFaults, AnUnpluggedMicrophoneLeavesTheRestRecordingAndItsTrackSilent) {
    if (!test::findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    startRecording(true, true);
    loop_.runFor(2.5);
    double unplugged = elapsed();
    pactl({"unload-module", "module-sine-source"});
    loop_.runFor(2.5);
    EXPECT_TRUE(recorder_->state().is(Kind::recording));

    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    auto movie = (*project)->folder() / "screen.mov";
    double duration = (*project)->recording.duration;
    EXPECT_GT(duration, 4.5);
    auto info = probeMedia(movie);
    ASSERT_TRUE(info.hasVideo());
    EXPECT_NEAR(info.firstVideo()->duration, duration, 0.25);
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 2u); // system sound, then the microphone
    EXPECT_NEAR(audio[0]->end(), duration, 0.5);
    EXPECT_NEAR(audio[1]->end(), duration, 0.5) << "the mic track lasts to the end, silent";
    // The test source is a loud sine: sound before the unplug, none from a moment after it
    // (the clock shows whole seconds, so the unplug came up to 1.25 s after `unplugged`).
    EXPECT_GT(peak(movie, audio[1]->id, 0, unplugged + 1.25), 0.05);
    EXPECT_LT(peak(movie, audio[1]->id, unplugged + 1.5, duration), 0.001);

    ASSERT_EQ(recorder_->inputNotices().size(), 1u);
    const auto& notice = recorder_->inputNotices()[0];
    EXPECT_EQ(notice.rfind("The microphone “", 0), 0u) << notice;
    EXPECT_NE(notice.find("stopped at 0:0"), std::string::npos) << notice;
    EXPECT_NE(notice.find("no microphone sound from there"), std::string::npos) << notice;
}

TEST_F(RealRecordingFaults, AMicrophoneThatComesBackIsRecordedAgain) {
    if (!test::findProgram("pactl")) GTEST_SKIP() << "pactl is not installed";
    startRecording(true, false);
    loop_.runFor(1.5);
    pactl({"unload-module", "module-sine-source"});
    loop_.runFor(1.5);
    pactl({"load-module", "module-sine-source",
           std::string("source_name=") + test::PulseServer::kSource, "frequency=440"});
    loop_.runFor(3.5);
    std::optional<Project::Ptr> project;
    ASSERT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
    ASSERT_TRUE(project && *project);
    auto movie = (*project)->folder() / "screen.mov";
    double duration = (*project)->recording.duration;
    const auto info = probeMedia(movie); // the tracks point into it
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 1u);
    // The test source hands out sound in blocks of up to 2 s: the last second may still wait.
    EXPECT_GT(peak(movie, audio[0]->id, duration - 2.5, duration), 0.05);
    ASSERT_EQ(recorder_->inputNotices().size(), 1u);
    EXPECT_NE(recorder_->inputNotices()[0].find("came back at"), std::string::npos)
        << recorder_->inputNotices()[0];
}

TEST_F(RealRecordingFaults, ADeadSoundServerEndsTheRecordingAndSavesWhatWasRecorded) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startRecording(true, true);
    loop_.runFor(2);
    pulse_->stop();
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60));
    EXPECT_EQ(failures, (std::vector<std::string>{"The sound server stopped while recording. "
                                                  "What was recorded until then was saved."}));
    EXPECT_TRUE(recorder_->state().is(Kind::idle));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    EXPECT_GT(take->recording.duration, 1.5);
    EXPECT_TRUE(std::filesystem::exists(take->folder() / "project.json"));
    EXPECT_EQ(Project::all(library()).size(), 1u);
    EXPECT_EQ(decodeErrors(take->folder() / "screen.mov"), "");
}

TEST_F(RealRecordingFaults, AFullDiskRefusesToStartAndLeavesNothing) {
    SmallDisk disk(library(), screenReserve() + (8 << 20));
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    ASSERT_TRUE(disk.fillUntil(screenReserve() - (1 << 20)));
    RecordOptions options;
    options.source = RecordOptions::Source::display(firstDisplay());
    EXPECT_EQ(test::messageOf(run(recorder_->prepare(options))),
              "There isn't enough free disk space to start a recording. Free some space, then "
              "try again.");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(library()))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left, (std::vector<std::filesystem::path>{"filler"}));
}

TEST_F(RealRecordingFaults, ADiskFillingUpStopsTheTakeWithAMovieThatPlaysToItsEnd) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    SmallDisk disk(library(), screenReserve() + (24 << 20));
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startRecording(false, false);
    // A window moving about keeps the encoder busy.
    test::TestWindow window(*x_, {{100, 100}, {300, 200}}, 0x3366cc, "Mover", 424243);
    for (int step = 0; step < 10; ++step) {
        window.move(100 + step * 40, 100 + step * 20);
        loop_.runFor(0.2);
    }
    ASSERT_TRUE(disk.fillUntil(screenReserve() - (4 << 20)));
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60));
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "The disk is almost full, so the recording stopped before it ran out "
                            "of space. What was recorded until then was saved."}));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    EXPECT_GT(take->recording.duration, 1.5);
    auto all = Project::all(library());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->folder(), take->folder());
    auto movie = take->folder() / "screen.mov";
    EXPECT_EQ(decodeErrors(movie), "");
    EXPECT_NEAR(probeMedia(movie).firstVideo()->duration, take->recording.duration, 0.25);
}

// Another program fills the disk to the last byte in one go: the recording stops, says why, and
// its take is in the library at once with a movie that decodes cleanly to its last whole part.
TEST_F(RealRecordingFaults, ADiskFilledAtOnceKeepsTheTakeWithAMovieThatDecodesCleanly) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    SmallDisk disk(library(), screenReserve() + (64 << 20));
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startRecording(false, true);
    test::TestWindow window(*x_, {{100, 100}, {300, 200}}, 0x3366cc, "Mover", 424243);
    for (int step = 0; step < 15; ++step) {
        window.move(100 + step * 40, 100 + step * 20);
        loop_.runFor(0.2);
    }
    const double filledAt = elapsed();
    disk.fillUntil(0); // may come short of the last bytes, which the recording takes meanwhile
    for (int step = 0; step < 10 && failures.empty(); ++step) {
        window.move(700 - step * 40, 300 - step * 20);
        loop_.runFor(0.2);
    }
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60));
    EXPECT_EQ(failures, (std::vector<std::string>{"The disk became full, so the recording "
                                                  "stopped. What was recorded until then was "
                                                  "saved."}));
    EXPECT_TRUE(recorder_->state().is(Kind::idle));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    auto all = Project::all(library());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->folder(), take->folder());
    auto movie = take->folder() / "screen.mov";
    EXPECT_EQ(decodeErrors(movie), "");
    // Whole fragments up to about when the disk filled (a fragment lasts a second at most).
    EXPECT_GT(take->recording.duration, filledAt - 2.5);
    EXPECT_NEAR(probeMedia(movie).duration, take->recording.duration, 0.05);
    EXPECT_FALSE(std::filesystem::exists(take->folder() / kSpaceReserveFile));
    EXPECT_FALSE(std::filesystem::exists(take->folder() / "progress.json"));
}

// The screen changes its size while a display take records: the take can't follow (one picture
// size, one pointer frame), so it ends there, saved at its own size, and says why.
TEST_F(RealRecordingFaults, AScreenSizeChangeEndsTheTakeAndSavesIt) {
    if (!test::findProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    std::vector<std::string> failures;
    recorder_->onFailure = [&](std::exception_ptr e) { failures.push_back(test::messageOf(e)); };
    startRecording(false, false);
    loop_.runFor(1.5);
    test::resizeScreen(*x_, 1024, 576);
    ASSERT_TRUE(loop_.runUntil([&] { return !failures.empty(); }, 60));
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "The display's resolution or arrangement changed, so the recording "
                            "stopped. What was recorded until then was saved."}));
    EXPECT_TRUE(recorder_->state().is(Kind::idle));
    auto take = recorder_->keptTake();
    ASSERT_TRUE(take);
    EXPECT_GT(take->recording.duration, 1.0);
    EXPECT_EQ(take->recording.pixelSize, (Size{1280, 720}));
    EXPECT_EQ(decodeErrors(take->folder() / "screen.mov"), "");
    EXPECT_EQ(Project::all(library()).size(), 1u);
}

} // namespace
} // namespace velmo
