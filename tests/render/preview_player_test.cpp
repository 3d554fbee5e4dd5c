#include "model/auto_zoom.h"
#include "model/velmo_error.h"
#include "platform/fake/event_loop.h"
#include "platform/pulse/pulse_capture.h"
#include "render/composition/composition_builder.h"
#include "render/preview/cpu_preview.h"
#include "render/preview/preview_player.h"
#include "render/scene/render_scene.h"
#include "support/media_fixture.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <QGuiApplication>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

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

    explicit PatternTake(const fs::path& where, double length = kLength) : folder(where) {
        guiApplication();
        fs::create_directories(folder);
        test::MovieSpec spec;
        spec.video =
            VideoSettings{VideoCodec::h264, 320, 180, kFps, 0, 2 * kFps, true, ColorTags::bt709, 2};
        spec.frames = int(length * kFps);
        writePatternMovie(folder / "screen.mov", spec);
        recording.duration = length;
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
        scene.folder = FolderHandle::open(folder);
        box = std::make_shared<SceneBox>(scene);
        built = CompositionBuilder::make(FolderHandle::open(folder), recording, edit, box,
                                         Size{320, 180}, kFps, false);
    }

    PreviewItem item() const { return {built.asset, built.video, built.mix(edit)}; }
};

int numberOf(const QImage& image) {
    if (image.isNull()) return -1;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return test::readFrameNumber(ImageBuffer::copyOf(
        BgraView{argb.constBits(), argb.width(), argb.height(), int(argb.bytesPerLine())}));
}

// Every frame shown shows its own time, in order.
void expectInOrder(const std::vector<PreviewFrame>& frames) {
    double previous = -1;
    for (const PreviewFrame& f : frames) {
        EXPECT_EQ(numberOf(f.image), std::lround(f.time * kFps)) << f.time;
        EXPECT_GT(f.time, previous);
        previous = f.time;
    }
}

// Seeks and waits for the seek to end.
void seekAndWait(EventLoop& loop, PreviewPlayer& player, double t) {
    std::optional<bool> finished;
    player.seek(t, [&](bool ok) { finished = ok; });
    ASSERT_TRUE(loop.runUntil([&] { return finished.has_value(); }, 30));
}

// The CPU live preview, counting the frames it drew.
struct CountingPreview final : LivePreview {
    CpuPreview cpu;
    std::atomic<int> drawn{0};
    bool draw(const LiveFrame& frame, const VideoPlanes& screen, const VideoPlanes* camera,
              QImage& out, const std::function<void()>& finish) override {
        const bool ok = cpu.draw(frame, screen, camera, out, finish);
        if (ok) ++drawn;
        return ok;
    }
};

struct PreviewPlayerTest : ::testing::Test {
    test::TempDir dir;
    PatternTake take{dir / "take"};
    EventLoop loop{Clock::monotonic()};
    CountingPreview live;
    std::unique_ptr<PreviewPlayer> player;
    AudioOutput* output = nullptr; // the player's
    std::vector<PreviewFrame> shown;

    void SetUp() override {
        auto out = makeNullAudioOutput(Clock::monotonic());
        output = out.get();
        player = std::make_unique<PreviewPlayer>(loop, std::move(out), &live);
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
    // The player's time at a moment of playing, between two readings of the sound heard (in
    // seconds), so that however the test thread is held up between the readings the time lies
    // between them.
    struct Reading {
        double heardBefore, time, heardAfter;
    };
    auto read = [&] {
        Reading r;
        r.heardBefore = output->heardFrames() / 48000;
        r.time = player->currentTime();
        r.heardAfter = output->heardFrames() / 48000;
        return r;
    };
    const HostTime started = Clock::monotonic().now();
    player->setRate(2);
    ASSERT_TRUE(loop.runUntil([&] { return player->currentTime() >= 0.4; }, 120));
    const Reading early = read();
    ASSERT_TRUE(loop.runUntil(
        [&] { return player->currentTime() >= 1.2 && shown.size() > 5; }, 120));
    const Reading late = read();
    player->pause();
    const double wall = toSeconds(Clock::monotonic().now() - started);
    const double paused = player->currentTime();
    // The time ran at twice the sound heard, whatever pace the machine kept.
    const double played = late.time - early.time;
    EXPECT_GE(played, 2 * (late.heardBefore - early.heardAfter) - 1e-6);
    EXPECT_LE(played, 2 * (late.heardAfter - early.heardBefore) + 1e-6);
    // The null output hears by the monotonic clock, so never more than the wall clock passed.
    EXPECT_LE(paused - 0.2, 2 * wall + 0.02);
    expectInOrder(shown);
    EXPECT_LE(shown.back().time, paused + 1e-9);
    EXPECT_FALSE(ticks.empty());

    loop.runFor(0.3);
    EXPECT_DOUBLE_EQ(player->currentTime(), paused);
    const auto count = shown.size();
    loop.runFor(0.1);
    EXPECT_EQ(shown.size(), count);
}

TEST_F(PreviewPlayerTest, LiveScenePlaysThroughTheFastPathAndPauseDrawsTheFullFrame) {
    seekTo(0.5);
    EXPECT_EQ(live.drawn, 0); // not live: the full compositor
    take.box->update([](RenderScene& s) { s.live = true; });
    shown.clear();
    player->setRate(1);
    ASSERT_TRUE(loop.runUntil([&] { return shown.size() > 5; }, 120));
    player->pause();
    take.box->update([](RenderScene& s) { s.live = false; });
    EXPECT_GE(live.drawn, int(shown.size()));
    expectInOrder(shown);

    // Frames decoded ahead are never shown after the pause; a redraw shows the frame at the
    // paused time with the full compositor.
    const double paused = player->currentTime();
    loop.runFor(0.2);
    EXPECT_LE(player->lastFrame().time, paused + 1e-9);
    const int drawn = live.drawn;
    shown.clear();
    player->redraw();
    ASSERT_TRUE(loop.runUntil([&] { return !shown.empty(); }, 30));
    EXPECT_EQ(live.drawn, drawn);
    EXPECT_NEAR(shown[0].time, paused, 1.0 / kFps);
    EXPECT_EQ(numberOf(shown[0].image), std::lround(shown[0].time * kFps));
}

// Playback that showed none of its frames (the main thread held up, as a loaded machine or
// decoders just opened may do) pauses on the frame at the paused time, not on the one shown
// before it started; a new render size draws that frame too.
TEST_F(PreviewPlayerTest, ThePausedPictureIsTheFrameAtThePausedTimeWhateverPlaybackShowed) {
    for (const Size size : {Size{320, 180}, Size{640, 360}}) {
        SCOPED_TRACE(size.width);
        seekTo(0.2);
        shown.clear();
        player->setRate(1);
        // The main loop doesn't run: every frame playback draws is still on its way.
        while (player->currentTime() < 1.0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        player->pause();
        const double paused = player->currentTime();
        VideoComposition video = take.built.video;
        video.renderSize = size;
        player->setVideoComposition(video);
        player->redraw();
        ASSERT_TRUE(loop.runUntil([&] { return !shown.empty(); }, 30));
        loop.runFor(0.1);
        const PreviewFrame last = player->lastFrame();
        EXPECT_EQ(last.image.size(), QSize(int(size.width), int(size.height)));
        EXPECT_NEAR(last.time, paused, 1.0 / kFps);
        EXPECT_NEAR(numberOf(last.image), paused * kFps, 1.0);
    }
}

TEST_F(PreviewPlayerTest, SeekWhilePlayingShowsNothingFromBeforeIt) {
    seekTo(0.1);
    player->setRate(1);
    loop.runFor(0.3);
    shown.clear();
    std::optional<bool> finished;
    player->seek(2.0, [&](bool ok) { finished = ok; });
    ASSERT_TRUE(loop.runUntil([&] { return finished.has_value(); }, 30));
    EXPECT_TRUE(*finished);
    // It goes on playing from there, however slowly a loaded machine draws.
    EXPECT_TRUE(loop.runUntil([&] { return shown.size() > 3; }, 30));
    player->pause();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(numberOf(shown[0].image), 120);
    for (const PreviewFrame& f : shown)
        EXPECT_GE(f.time, 2.0);
    expectInOrder(shown);
}

TEST_F(PreviewPlayerTest, FrameThatCannotBeDrawnWhilePlayingFailsWithASentence) {
    struct Throwing final : LivePreview {
        std::function<void()> fail;
        bool draw(const LiveFrame&, const VideoPlanes&, const VideoPlanes*, QImage&,
                  const std::function<void()>&) override {
            fail();
            return false;
        }
    };
    struct Case {
        std::function<void()> fail;
        std::string error;
    };
    for (const Case& c : {Case{[] { throw VelmoError("The background picture is missing."); },
                               "The background picture is missing."},
                          Case{[] { throw std::runtime_error("glTexImage2D: out of memory"); },
                               "This recording can't be played."}}) {
        Throwing throwing;
        throwing.fail = c.fail;
        PreviewPlayer p(loop, makeNullAudioOutput(Clock::monotonic()), &throwing);
        p.replaceItem(take.item());
        seekAndWait(loop, p, 0.5);
        take.box->update([](RenderScene& s) { s.live = true; });
        p.setRate(1);
        EXPECT_TRUE(
            loop.runUntil([&] { return p.status() == PreviewPlayback::Status::failed; }, 30));
        take.box->update([](RenderScene& s) { s.live = false; });
        EXPECT_EQ(p.error(), c.error);
        EXPECT_EQ(p.rate(), 0);
    }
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

// The main loop, counting what the player's threads hand to the main thread.
struct WatchedLoop final : MainLoop {
    explicit WatchedLoop(EventLoop& loop) : inner(loop) {}
    void post(std::function<void()> task) override {
        ++posted;
        inner.post(std::move(task));
    }
    std::unique_ptr<Timer> repeating(double interval, double tolerance,
                                     std::function<void()> fire) override {
        return inner.repeating(interval, tolerance, std::move(fire));
    }
    std::unique_ptr<Timer> once(double delay, std::function<void()> fire) override {
        return inner.once(delay, std::move(fire));
    }
    std::shared_ptr<void> expectPost() override { return inner.expectPost(); }
    EventLoop& inner;
    std::atomic<int> posted{0};
};

// A change of the scene right after a seek (a callout added at the new playhead) is redrawn on
// the seek's frame, also when that frame was drawn before the main thread could show it.
TEST_F(PreviewPlayerTest, ARedrawRightAfterASeekDrawsTheSeeksFrame) {
    WatchedLoop watched(loop);
    PreviewPlayer seeking(watched, makeNullAudioOutput(Clock::monotonic()), &live);
    seeking.replaceItem(take.item());
    seekAndWait(loop, seeking, 0.5);
    struct Case {
        double t;
        Size size;
    };
    for (const Case c : {Case{1.0, {640, 360}}, Case{2.0, {320, 180}}, Case{0.25, {640, 360}}}) {
        SCOPED_TRACE(c.t);
        std::optional<bool> finished;
        // Counted before the seek: its frame may be posted before seek() returns.
        const int before = watched.posted;
        seeking.seek(c.t, [&](bool ok) { finished = ok; });
        // The seek's frame is drawn and on its way to the main thread, which has not run yet.
        for (int i = 0; i < 30000 && watched.posted == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GT(watched.posted, before);
        VideoComposition changed = take.built.video;
        changed.renderSize = c.size;
        seeking.setVideoComposition(changed);
        seeking.redraw();
        const QSize drawn(int(c.size.width), int(c.size.height));
        ASSERT_TRUE(loop.runUntil(
            [&] { return finished && seeking.lastFrame().image.size() == drawn; }, 30));
        EXPECT_TRUE(*finished);
        EXPECT_EQ(numberOf(seeking.lastFrame().image), std::lround(c.t * kFps));
        EXPECT_DOUBLE_EQ(seeking.lastFrame().time, c.t);
    }
}

// The paused picture is drawn at the playhead, not at the frame nearest it: a new text item
// (selected) that starts at a playhead between two frames shows, after the seek and after a
// redraw, whichever frame lies nearer.
TEST_F(PreviewPlayerTest, ThePausedPictureIsDrawnAtThePlayheadBetweenFrames) {
    // Pixels that differ from the picture without the item.
    auto changed = [](const QImage& a, const QImage& b) {
        const QImage x = a.convertToFormat(QImage::Format_ARGB32);
        const QImage y = b.convertToFormat(QImage::Format_ARGB32);
        if (x.size() != y.size()) return -1;
        int n = 0;
        for (int row = 0; row < x.height(); ++row)
            for (int col = 0; col < x.width(); ++col)
                if (x.pixel(col, row) != y.pixel(col, row)) ++n;
        return n;
    };
    auto note = [](double at) {
        Annotation a;
        a.id = Uuid::random();
        a.kind = Annotation::Kind::text;
        a.text = "Note";
        a.tint = AnnotationTint::red;
        a.size = 1.0;
        a.from = a.to = {0.3, 0.6};
        a.start = at;
        a.end = at + 1;
        return a;
    };
    // The last lies between two ticks of the composition's timescale, as a click on the ruler
    // may give.
    for (double t : {1 + 0.4 / kFps, 2 - 0.4 / kFps, 1.5 + 0.01 / kFps,
                     1 + 0.3 / kFps + 0.4 / Composition::kTimescale}) {
        SCOPED_TRACE(t);
        // Added at the playhead after the seek: the redraw shows it.
        seekTo(t);
        const QImage without = player->lastFrame().image;
        // Selected, as a new item is: shown whole from its first moment.
        const Annotation added = note(t);
        take.box->update([&](RenderScene& scene) {
            scene.edit.annotations = {added};
            scene.editing = added.id;
        });
        shown.clear();
        player->redraw();
        ASSERT_TRUE(loop.runUntil([&] { return !shown.empty(); }, 30));
        EXPECT_GT(changed(player->lastFrame().image, without), 50);
        EXPECT_EQ(numberOf(player->lastFrame().image), std::lround(t * kFps));
        // Already there when the seek comes.
        seekTo(0.5);
        seekTo(t);
        EXPECT_GT(changed(player->lastFrame().image, without), 50);
        take.box->update([&](RenderScene& scene) {
            scene.edit.annotations.clear();
            scene.editing.reset();
        });
    }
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

// Preview through the tests' own sound server (a null sink).
struct PreviewSoundServerTest : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<test::PulseServer> server;
    std::unique_ptr<test::ScopedEnv> env;
    EventLoop loop{Clock::monotonic()};

    void SetUp() override {
        std::string skip;
        server = test::PulseServer::start(skip);
        if (!server) GTEST_SKIP() << skip;
        env = std::make_unique<test::ScopedEnv>(server->env());
    }
};

TEST_F(PreviewSoundServerTest, ServerClockKeepsTheNullOutputsTime) {
    PatternTake take(dir / "take", 4.5);
    PreviewPlayer heard(loop, makeAudioOutput());
    // A long queue keeps the reference on the monotonic clock even when a loaded machine is slow
    // to refill it.
    PreviewPlayer silent(loop, makeNullAudioOutput(Clock::monotonic(), 1.0));
    for (PreviewPlayer* p : {&heard, &silent}) {
        p->replaceItem(take.item());
        seekAndWait(loop, *p, 0);
    }
    heard.setRate(1);
    silent.setRate(1);
    loop.runFor(0.5); // past the sound server's start-up latency
    const double heardFrom = heard.currentTime(), silentFrom = silent.currentTime();
    loop.runFor(3.0);
    const double heardRun = heard.currentTime() - heardFrom;
    const double silentRun = silent.currentTime() - silentFrom;
    EXPECT_NEAR(heardRun, silentRun, 0.02);
    EXPECT_GT(silentRun, 2.9);
}

// What reached the sink, chunk by chunk on the host clock.
struct SinkMonitor {
    struct Chunk {
        double time;
        double energy; // sum of squares over all samples
        int samples;
    };
    std::mutex mutex;
    std::vector<Chunk> chunks;
    pulse::Capture capture;

    SinkMonitor()
        : capture(std::make_shared<pulse::Context>(),
                  std::string(test::PulseServer::kSink) + ".monitor", 48000, 2,
                  [this](const pulse::Chunk& c) {
                      const int n = c.frames * c.channels;
                      double energy = 0;
                      for (int i = 0; i < n; ++i)
                          energy += double(c.samples[i]) * c.samples[i];
                      std::lock_guard lock(mutex);
                      chunks.push_back({toSeconds(c.time), energy, n});
                  },
                  {}) {
        capture.start();
    }
    // The loudness in decibels of the chunks that began within [from, to); nullopt: none did.
    std::optional<double> level(double from, double to) {
        std::lock_guard lock(mutex);
        double energy = 0;
        int samples = 0;
        for (const Chunk& c : chunks)
            if (c.time >= from && c.time < to) {
                energy += c.energy;
                samples += c.samples;
            }
        if (samples == 0) return std::nullopt;
        return energy > 1e-16 * samples ? 10 * std::log10(energy / samples) : -160;
    }
};

TEST_F(PreviewSoundServerTest, MixChangesAreHeardWithin100ms) {
    PatternTake take(dir / "take", 6);
    PreviewPlayer player(loop, makeAudioOutput());
    player.replaceItem(take.item());
    seekAndWait(loop, player, 0);
    player.setRate(1);
    loop.runFor(0.2);
    // Recorded once the sink runs at the player's latency: a recording that woke the idle sink
    // would hold it at its largest latency.
    SinkMonitor monitor;
    loop.runFor(0.5);
    const auto now = [] { return toSeconds(Clock::monotonic().now()); };
    const auto loud = monitor.level(now() - 0.3, now());
    ASSERT_TRUE(loud.has_value());
    const double full = *loud;
    ASSERT_GT(full, -30);

    auto quieter = [&](double volume) {
        AudioMix mix = player.item().mix;
        for (auto& input : mix.inputParameters) {
            input.volume = {};
            input.volume.set(volume, 0);
        }
        player.setAudioMix(std::move(mix));
    };
    struct Change {
        const char* what;
        std::function<void()> make;
        double before, after; // levels relative to the full tone; -160 is silence
    };
    const std::vector<Change> changes{
        {"mute", [&] { player.setMuted(true); }, 0, -160},
        {"unmute", [&] { player.setMuted(false); }, -160, 0},
        {"volume 0.1", [&] { quieter(0.1); }, 0, -20},
        {"volume 1", [&] { quieter(1); }, -20, 0},
    };
    for (const Change& change : changes) {
        const double at = now();
        change.make();
        loop.runFor(0.4);
        // Heard within 100 ms: every 50 ms from then on is nearer the new level than the old
        // (a refill that comes late on a loaded machine can only make a window quieter).
        const double middle = (change.before + change.after) / 2;
        for (double from = at + 0.1; from < at + 0.35; from += 0.05) {
            const auto db = monitor.level(from, from + 0.05);
            ASSERT_TRUE(db.has_value()) << change.what;
            if (change.after < change.before)
                EXPECT_LT(*db - full, middle) << change.what << " at +" << from - at;
            else
                EXPECT_GT(*db - full, middle) << change.what << " at +" << from - at;
        }
    }
}

TEST(PreviewSoundOutput, NoSoundServerPlaysSilentlyOnTheClock) {
    test::TempDir dir;
    test::ScopedEnv env({"PULSE_SERVER=unix:" + (dir.path() / "none").string()});
    auto output = makeAudioOutput();
    const std::vector<float> samples(4800 * 2, 0.0f);
    EXPECT_EQ(output->write(samples.data(), 4800), 4800);
    output->setPlaying(true);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (output->heardFrames() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(output->heardFrames(), 0);
    EXPECT_TRUE(output->healthy());
}

} // namespace
} // namespace velmo
