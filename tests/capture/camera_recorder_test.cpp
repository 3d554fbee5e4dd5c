#include "capture/camera_recorder.h"
#include "model/json.h"
#include "model/velmo_error.h"
#include "platform/fake/fake_clock.h"
#include "platform/files/settings.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "support/hand_camera.h"
#include "support/media_fixture.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace velmo {
namespace {

using v4l2::V4l2Cameras;

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// Waits until `done` holds; false only when two minutes, against a hang, went by first.
bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 12'000 && !done(); ++i)
        sleepFor(0.01);
    return done();
}

bool waitForPicture(const CameraRecording& camera) {
    return waitUntil([&] { return camera.hasPicture(); });
}

// The cameras of `inner`, noting the time of every picture they deliver.
class NotedCameras final : public CameraCapture {
public:
    explicit NotedCameras(CameraCapture& inner) : inner_(inner) {}
    std::unique_ptr<CameraSession> open(const CameraSettings& settings,
                                        CameraOutput* output) override {
        relay_.to = output;
        return inner_.open(settings, &relay_);
    }
    std::vector<HostTime> times() {
        std::lock_guard lock(relay_.mutex);
        return relay_.times;
    }

private:
    struct Relay final : CameraOutput {
        void cameraFrame(const CameraFrame& frame) override {
            {
                std::lock_guard lock(mutex);
                times.push_back(frame.time);
            }
            to->cameraFrame(frame);
        }
        void cameraSound(const AudioSamples& samples) override { to->cameraSound(samples); }
        void cameraInputChanged(bool available) override { to->cameraInputChanged(available); }

        CameraOutput* to = nullptr;
        std::mutex mutex;
        std::vector<HostTime> times;
    };
    CameraCapture& inner_;
    Relay relay_;
};

class CameraRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = std::make_unique<Settings>(dir_ / "settings.json");
        settings_->set(V4l2Cameras::kTestPatternSetting, true);
        // An empty device folder: only the test pattern is a camera here.
        std::filesystem::create_directories(dir_ / "dev");
        cameras_ = std::make_unique<V4l2Cameras>(*settings_, sound_, dir_ / "dev");
    }

    test::TempDir dir_;
    std::unique_ptr<Settings> settings_;
    std::shared_ptr<pulse::PulseAudioSources> sound_ = std::make_shared<pulse::PulseAudioSources>();
    std::unique_ptr<V4l2Cameras> cameras_;
};

TEST_F(CameraRecorderTest, TestPatternIsOfferedOnlyWhenTheSettingIsOn) {
    auto listed = cameras_->devices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, V4l2Cameras::kTestPatternID);
    // A chosen camera that isn't connected is never replaced by the one that is.
    try {
        CameraRecorder camera(*cameras_,
                              {dir_ / "camera.mov", std::string("/dev/video7"), std::nullopt},
                              Clock::monotonic());
        FAIL() << "expected an error";
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "The chosen camera isn't connected.");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "camera.mov"));

    settings_->set(V4l2Cameras::kTestPatternSetting, false);
    EXPECT_TRUE(cameras_->devices().empty());
    try {
        CameraRecorder camera(*cameras_, {dir_ / "camera.mov", std::nullopt, std::nullopt},
                              Clock::monotonic());
        FAIL() << "expected an error";
    } catch (const VelmoError& e) {
        EXPECT_STREQ(e.what(), "No camera found.");
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "camera.mov"));
}

TEST_F(CameraRecorderTest, WritesFromArmingWithPausesCutOut) {
    auto file = dir_ / "camera.mov";
    NotedCameras cameras(*cameras_);
    CameraRecorder camera(cameras, {file, std::nullopt, std::nullopt}, Clock::monotonic());
    ASSERT_TRUE(waitForPicture(camera));
    sleepFor(0.3);
    EXPECT_FALSE(camera.first()); // pictures before arming are not written

    // Each step is bracketed by readings of the clock, so that the checks hold at any pace.
    const auto now = [] { return Clock::monotonic().now(); };
    const HostTime arming = now();
    camera.arm();
    const HostTime armed = now();
    ASSERT_TRUE(waitUntil([&] { return camera.last() >= 1.0; }));
    camera.pause();
    const HostTime paused = now();
    double atPause = camera.last();
    sleepFor(1.0);
    EXPECT_NEAR(camera.last(), atPause, 1e-9); // nothing written while paused
    const HostTime resuming = now();
    camera.resume();
    ASSERT_TRUE(waitUntil([&] { return camera.last() >= atPause + 1.0; }));
    auto first = camera.stop();
    const HostTime stopped = now();
    ASSERT_TRUE(first);
    EXPECT_EQ(camera.stop(), first);
    // The take starts with the first picture taken once armed: none before, none skipped.
    const auto seen = cameras.times();
    EXPECT_GE(*first, arming);
    EXPECT_NE(std::find(seen.begin(), seen.end(), *first), seen.end());
    auto next = std::find_if(seen.begin(), seen.end(), [&](HostTime t) { return t >= armed; });
    ASSERT_NE(next, seen.end());
    EXPECT_LE(*first, *next);

    auto info = probeMedia(file);
    ASSERT_TRUE(info.hasVideo());
    EXPECT_FALSE(info.hasAudio());
    EXPECT_EQ(info.naturalSize(), (Size{1280, 720}));
    // Two seconds taken (the newest picture may miss an encoder that is behind), and the paused
    // one left out: at most the time recorded outside it, and a picture's length.
    EXPECT_GT(info.duration, 1.7);
    EXPECT_LE(info.duration, toSeconds((stopped - arming) - (resuming - paused)) + 0.1);
}

TEST_F(CameraRecorderTest, StopWithoutAnyWrittenPictureLeavesNoMovie) {
    auto file = dir_ / "camera.mov";
    CameraRecorder camera(*cameras_, {file, std::nullopt, std::nullopt}, Clock::monotonic());
    ASSERT_TRUE(waitForPicture(camera));
    EXPECT_FALSE(camera.stop());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CameraRecorderTest, CameraOnlyTakeRecordsTheMicrophoneInTheChosenChannels) {
    std::string skip;
    auto pulse = test::PulseServer::start(skip);
    if (!pulse) GTEST_SKIP() << skip;
    test::ScopedEnv env(pulse->env());
    auto file = dir_ / "screen.mov";
    // An empty microphone choice is the default microphone.
    CameraRecorder camera(*cameras_, {file, std::nullopt, std::string(), MicChannel::left},
                          Clock::monotonic());
    ASSERT_TRUE(waitForPicture(camera));
    camera.arm();
    ASSERT_TRUE(waitUntil([&] { return camera.soundStarted() && camera.last() >= 1.5; }));
    ASSERT_TRUE(camera.stop());
    auto info = probeMedia(file);
    EXPECT_EQ(info.naturalSize(), (Size{1920, 1080}));
    auto audio = info.audioTracks();
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0]->channels, 1);
    // The test daemon's sine source hands out its sound in blocks of about 2 s, so how much of
    // it falls inside a short take varies; it never runs past the picture.
    EXPECT_GT(audio[0]->duration, 0);
    EXPECT_LT(audio[0]->end(), info.firstVideo()->end() + 0.35);
}

TEST_F(CameraRecorderTest, MissingSoundServerLeavesTheCameraMovieSilent) {
    test::ScopedEnv env({"PULSE_SERVER=unix:" + (dir_ / "no-server").string()});
    auto file = dir_ / "screen.mov";
    CameraRecorder camera(*cameras_, {file, std::nullopt, std::string()}, Clock::monotonic());
    ASSERT_TRUE(waitForPicture(camera));
    camera.arm();
    ASSERT_TRUE(waitUntil([&] { return camera.last() >= 0.5; }));
    ASSERT_TRUE(camera.stop());
    EXPECT_FALSE(probeMedia(file).hasAudio());
}

// The numbered pictures of a movie in order, each with its time.
std::vector<std::pair<int, double>> numberedPictures(const std::filesystem::path& file) {
    std::vector<std::pair<int, double>> out;
    VideoReader reader(file);
    while (auto frame = reader.next())
        if (out.empty() || out.back().first != test::readFrameNumber(frame->image))
            out.push_back({test::readFrameNumber(frame->image), frame->time});
    return out;
}

// A recorder on a camera and a clock that the test drives.
class CameraRecorderTiming : public ::testing::Test {
protected:
    void deliver(int number, double takenAt) {
        hand_.output.load()->cameraFrame(
            {t0_ + fromSeconds(takenAt), test::patternFrame(320, 240, number)});
    }

    test::TempDir dir_;
    FakeClock clock_;
    const HostTime t0_ = clock_.now();
    test::HandCamera hand_{{320, 240}};
    CameraRecorder camera_{hand_, {dir_ / "camera.mov", std::nullopt, std::nullopt}, clock_};
};

TEST_F(CameraRecorderTiming, PicturesArePlacedByWhenTheyWereTakenNotWhenTheyArrive) {
    camera_.arm();
    deliver(1, 0);
    deliver(2, 0.1);
    clock_.set(t0_ + fromSeconds(0.2));
    camera_.pause();
    deliver(3, 0.15); // taken before the pause, arriving during it
    clock_.set(t0_ + fromSeconds(0.4));
    camera_.resume();
    deliver(4, 0.35); // taken during the pause, arriving after it
    deliver(5, 0.5);
    ASSERT_TRUE(camera_.stop());

    auto pictures = numberedPictures(dir_ / "camera.mov");
    ASSERT_EQ(pictures.size(), 4u);
    const int numbers[] = {1, 2, 3, 5};
    const double times[] = {0, 0.1, 0.15, 0.3}; // the paused 0.2 s cut out
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pictures[i].first, numbers[i]) << i;
        EXPECT_NEAR(pictures[i].second, times[i], 0.01) << i;
    }
}

TEST_F(CameraRecorderTiming, TheNewestPictureEndsTheMovieWhenTheEncoderFellBehind) {
    camera_.arm();
    // Far more pictures at once than the encoder's queue holds, as after a stall of the camera
    // thread on a busy machine.
    for (int i = 1; i <= 80; ++i)
        deliver(i, i / 30.0);
    ASSERT_TRUE(camera_.stop());
    auto pictures = numberedPictures(dir_ / "camera.mov");
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.front().first, 1);
    EXPECT_EQ(pictures.back().first, 80);
    EXPECT_NEAR(pictures.back().second, 79 / 30.0, 0.01);
}

// On a busy machine sound reaches the recorder sooner than pictures: at the stop the pictures
// taken last had not come. The newest picture then lasts until the sound ends.
TEST(CameraRecorderSound, TheSoundEndsWithThePictures) {
    test::TempDir dir;
    FakeClock clock;
    const HostTime t0 = clock.now();
    test::HandCamera hand({320, 240}, 1);
    CameraRecorder camera(hand, {dir / "camera.mov", std::nullopt, std::nullopt}, clock);
    camera.arm();
    for (int i = 0; i <= 30; ++i)
        hand.output.load()->cameraFrame(
            {t0 + fromSeconds(i / 30.0), test::patternFrame(320, 240, i)});
    for (int i = 0; i < 115; ++i) {
        AudioSamples s;
        s.time = t0 + fromSeconds(i * 0.01);
        s.channels = 1;
        s.frames = 480;
        s.planes = {std::vector<std::uint8_t>(480 * sizeof(float))};
        hand.output.load()->cameraSound(s);
    }
    ASSERT_TRUE(camera.stop());
    const auto info = probeMedia(dir / "camera.mov");
    ASSERT_TRUE(info.hasVideo());
    ASSERT_EQ(info.audioTracks().size(), 1u);
    const auto& sound = *info.audioTracks()[0];
    const double soundEnd = sound.start + sound.duration;
    EXPECT_GT(soundEnd, 1.1);
    VideoReader reader(dir / "camera.mov");
    int last = -1;
    double picturesEnd = 0;
    while (auto frame = reader.next()) {
        last = test::readFrameNumber(frame->image);
        picturesEnd = frame->time + frame->duration;
    }
    EXPECT_EQ(last, 30);
    EXPECT_NEAR(picturesEnd, soundEnd, 1 / 30.0);
}

} // namespace
} // namespace velmo
