#include "model/auto_zoom.h"
#include "platform/fake/event_loop.h"
#include "render/composition/composition_builder.h"
#include "render/preview/preview_player.h"
#include "render/scene/render_scene.h"
#include "support/media_fixture.h"
#include "support/temp_dir.h"

#include <QGuiApplication>
#include <cmath>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

constexpr int kFps = 60;
constexpr double kLength = 3.0;

// Drawing needs a GUI application object.
void guiApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "preview_player_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
}

// A take whose screen fills the output: 60 fps pattern frames (each shows its number) and a tone.
struct PatternTake {
    fs::path folder;
    Recording recording;
    Edit edit;
    std::shared_ptr<SceneBox> box;
    CompositionBuilder::Built built;

    explicit PatternTake(const fs::path& where) : folder(where) {
        guiApplication();
        fs::create_directories(folder);
        test::MovieSpec spec;
        spec.video =
            VideoSettings{VideoCodec::h264, 320, 180, kFps, 0, 2 * kFps, true, ColorTags::bt709, 2};
        spec.frames = int(kLength * kFps);
        writePatternMovie(folder / "screen.mov", spec);
        recording.duration = kLength;
        recording.pixelSize = {320, 180};
        recording.audioTracks = std::vector<std::string>{"system"};
        recording.cursorRendered = true;
        edit.style.padding = 0;
        edit.style.radius = 0;
        edit.style.shadow = 0;
        RenderScene scene;
        scene.edit = edit;
        scene.recording = recording;
        scene.track = AutoZoom::track(recording);
        scene.folder = folder;
        box = std::make_shared<SceneBox>(scene);
        built = CompositionBuilder::make(folder, recording, edit, box, Size{320, 180}, kFps, false);
    }

    PreviewItem item() const { return {built.asset, built.video, built.mix(edit)}; }
};

int numberOf(const QImage& image) {
    if (image.isNull()) return -1;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return test::readFrameNumber(ImageBuffer::copyOf(
        BgraView{argb.constBits(), argb.width(), argb.height(), int(argb.bytesPerLine())}));
}

struct PreviewPlayerTest : ::testing::Test {
    test::TempDir dir;
    PatternTake take{dir / "take"};
    EventLoop loop{Clock::monotonic()};
    std::unique_ptr<PreviewPlayer> player;
    std::vector<PreviewFrame> shown;

    void SetUp() override {
        player = std::make_unique<PreviewPlayer>(loop, makeNullAudioOutput(Clock::monotonic()));
        player->setFrameSink([this](const PreviewFrame& f) { shown.push_back(f); });
        player->replaceItem(take.item());
    }

    // Seeks and waits for the seek to end; the number of the frame shown.
    int seekTo(double t) {
        std::optional<bool> finished;
        player->seek(t, [&](bool ok) { finished = ok; });
        EXPECT_TRUE(loop.runUntil([&] { return finished.has_value(); }, 30));
        EXPECT_TRUE(finished.value_or(false));
        return numberOf(player->lastFrame().image);
    }
};

TEST_F(PreviewPlayerTest, SeekShowsTheNearestFrameAndStepsToItsNeighbours) {
    for (double t : {0.0, 0.5, 1.2345, 2.1, 0.3, 2.99, 5.0})
        EXPECT_EQ(seekTo(t), std::min<long>(std::lround(t * kFps), kLength * kFps - 1)) << t;
    for (int k : {100, 99, 101, 40, 41, 39})
        EXPECT_EQ(seekTo(k / double(kFps)), k);
    EXPECT_EQ(player->status(), PreviewPlayback::Status::readyToPlay);
}

TEST_F(PreviewPlayerTest, BurstOfSeeksPresentsOnlyTheLast) {
    seekTo(0.1);
    shown.clear();
    std::vector<int> finished, superseded;
    for (int i = 0; i < 100; ++i)
        player->seek(i * 0.025, [&, i](bool ok) { (ok ? finished : superseded).push_back(i); });
    ASSERT_TRUE(loop.runUntil([&] { return finished.size() + superseded.size() == 100; }, 30));
    loop.runFor(0.2);
    EXPECT_EQ(finished, std::vector<int>{99});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(numberOf(shown[0].image), std::lround(99 * 0.025 * kFps));
}

TEST_F(PreviewPlayerTest, PlaysAtTheRateFollowingTheSoundClockAndPauseFreezesIt) {
    seekTo(0.2);
    shown.clear();
    std::vector<double> ticks;
    auto token = player->addPeriodicTimeObserver(1.0 / 30, [&](double t) { ticks.push_back(t); });
    const HostTime started = Clock::monotonic().now();
    player->setRate(2);
    loop.runFor(0.8);
    const double wall = toSeconds(Clock::monotonic().now() - started);
    player->pause();
    const double paused = player->currentTime();
    // The clock ran at twice the wall clock (the null output hears by the monotonic clock; a
    // loaded machine can only slow it).
    EXPECT_LT(paused - 0.2, 2 * wall + 0.02);
    EXPECT_GT(paused - 0.2, 0.8);
    ASSERT_GT(shown.size(), 5u);
    double previous = -1;
    for (const PreviewFrame& f : shown) {
        EXPECT_EQ(numberOf(f.image), std::lround(f.time * kFps)) << f.time;
        EXPECT_GT(f.time, previous);
        previous = f.time;
    }
    EXPECT_LE(shown.back().time, paused + 1e-9);
    EXPECT_FALSE(ticks.empty());

    loop.runFor(0.3);
    EXPECT_DOUBLE_EQ(player->currentTime(), paused);
    const auto count = shown.size();
    loop.runFor(0.1);
    EXPECT_EQ(shown.size(), count);
}

TEST_F(PreviewPlayerTest, EndPausesAtTheEndAndCallsTheHandler) {
    int ended = 0;
    player->setEndHandler([&] { ++ended; });
    seekTo(kLength - 0.2);
    player->setRate(1);
    ASSERT_TRUE(loop.runUntil([&] { return ended == 1; }, 30));
    EXPECT_EQ(player->rate(), 0);
    EXPECT_DOUBLE_EQ(player->currentTime(), kLength);
    player->setRate(1); // playing from the end ends again at once
    ASSERT_TRUE(loop.runUntil([&] { return ended == 2; }, 30));
}

TEST_F(PreviewPlayerTest, RedrawDrawsTheShownFrameAgainAtTheNewSize) {
    seekTo(1.0);
    shown.clear();
    VideoComposition bigger = take.built.video;
    bigger.renderSize = {640, 360};
    player->setVideoComposition(bigger);
    player->redraw();
    ASSERT_TRUE(loop.runUntil([&] { return !shown.empty(); }, 30));
    EXPECT_EQ(shown[0].image.size(), QSize(640, 360));
    EXPECT_EQ(numberOf(shown[0].image), 60);
    EXPECT_DOUBLE_EQ(shown[0].time, 1.0);
}

TEST_F(PreviewPlayerTest, UnreadableScreenFailsWithASentence) {
    PatternTake broken(dir / "broken");
    fs::resize_file(broken.folder / "screen.mov", 2000);
    player->replaceItem(broken.item());
    std::optional<bool> finished;
    player->seek(1.0, [&](bool ok) { finished = ok; });
    ASSERT_TRUE(loop.runUntil([&] { return finished.has_value(); }, 30));
    EXPECT_FALSE(*finished);
    EXPECT_EQ(player->status(), PreviewPlayback::Status::failed);
    EXPECT_FALSE(player->error().empty());
}

} // namespace
} // namespace velmo
