#include "capture/capture_sink.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_screen_capture.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <thread>

namespace velmo {
namespace {

// Where pattern(n) differs from pattern(n - 1), as a backend reports the bar's move.
std::vector<Rect> barMoved(int n) {
    return {{{(n - 1) * 4.0, 0}, {16, 48}}, {{n * 4.0, 0}, {16, 48}}};
}

class CaptureSinkTest : public ::testing::Test {
protected:
    CaptureSink::Config config(bool system = false, bool mic = false) {
        CaptureSink::Config c;
        c.file = dir / "screen.mov";
        c.pixelSize = {64, 48};
        c.pointSize = {32, 24};
        c.system = system;
        c.mic = mic;
        c.micChannels = 2;
        c.micChannel = MicChannel::left;
        c.frameRate = 30;
        return c;
    }
    CapturedFrame frame(double seconds, std::vector<Rect> dirty = {},
                        FrameStatus status = FrameStatus::complete) {
        CapturedFrame f;
        f.time = fromSeconds(seconds);
        f.status = status;
        if (status == FrameStatus::complete) f.image = FakeScreenStream::pattern(64, 48, n++);
        f.dirtyRects = std::move(dirty);
        return f;
    }
    void at(double seconds) { clock.set(fromSeconds(seconds)); }

    struct BarTake {
        std::filesystem::path file;
        std::unique_ptr<FakeScreenCapture> capture;
        std::unique_ptr<ScreenStream> stream;
        FakeScreenStream* fake = nullptr;
        std::unique_ptr<CaptureSink> sink;
        int bar = 6; // the next picture's
    };
    // A sink of 96 x 48 fed by the fake stream and armed at 100 s after pictures 0 to 5 of the
    // moving bar, taken from 99.9 to 100.5 s.
    BarTake barTake(const std::string& name) {
        BarTake b;
        auto c = config();
        c.file = b.file = dir / (name + ".mov");
        c.pixelSize = {96, 48};
        b.capture = std::make_unique<FakeScreenCapture>(clock);
        b.stream = b.capture->makeStream({}, {96, 48});
        b.fake = b.capture->lastStream();
        b.sink = std::make_unique<CaptureSink>(c, clock);
        b.stream->addOutput(b.sink.get(), StreamOutputType::screen);
        b.stream->start();
        b.fake->deliverFrame(fromSeconds(99.9), FrameStatus::complete, {{{0, 0}, {96, 48}}});
        at(100);
        b.sink->arm();
        for (int bar = 1; bar <= 5; ++bar)
            b.fake->deliverFrame(fromSeconds(100 + bar * 0.1), FrameStatus::complete,
                                 barMoved(bar));
        return b;
    }

    test::TempDir dir;
    FakeClock clock{fromSeconds(100)};
    int n = 0;
};

TEST_F(CaptureSinkTest, HeldFrameOpensTheMovieAndTheLastFrameLastsToTheEnd) {
    CaptureSink sink(config(), clock);
    sink.screenFrame(frame(99.5));
    sink.screenFrame(frame(99.6, {}, FrameStatus::idle)); // not counted
    EXPECT_EQ(sink.frames(), 1);
    EXPECT_FALSE(sink.takeTime(clock.now()));
    at(100);
    sink.arm();
    EXPECT_EQ(sink.timing().start, fromSeconds(100));
    sink.screenFrame(frame(99.9)); // taken before the start, delivered after it: dropped
    double duration = sink.finish(fromSeconds(103));
    EXPECT_DOUBLE_EQ(duration, 3.0);
    auto info = probeMedia(dir / "screen.mov");
    ASSERT_TRUE(info.hasVideo());
    EXPECT_NEAR(info.duration, 3.0, 0.1);
    EXPECT_EQ(info.naturalSize(), (Size{64, 48}));
}

TEST_F(CaptureSinkTest, WithoutAHeldFrameTheFirstFrameAfterArmingIsTimeZero) {
    CaptureSink sink(config(true, false), clock);
    sink.arm();
    EXPECT_FALSE(sink.timing().start);
    sink.screenFrame(frame(100.2));
    EXPECT_EQ(sink.timing().start, fromSeconds(100.2));
    EXPECT_DOUBLE_EQ(*sink.takeTime(fromSeconds(101.2)), 1.0);
    // Stop without any later frame: end is measured from the start.
    EXPECT_DOUBLE_EQ(sink.finish(fromSeconds(100.2)), 0.0);
}

// Armed with the time our windows were gone: a picture made before it (held, or still on its way)
// opens nothing; a held one made after it opens the take at once.
TEST_F(CaptureSinkTest, PicturesMadeBeforeTheFreshTimeDoNotOpenTheTake) {
    {
        CaptureSink sink(config(), clock);
        sink.screenFrame(frame(99.5));
        at(100);
        sink.arm(fromSeconds(99.8));
        EXPECT_FALSE(sink.timing().start);
        sink.screenFrame(frame(99.7));
        EXPECT_FALSE(sink.timing().start);
        sink.screenFrame(frame(100.1));
        EXPECT_EQ(sink.timing().start, fromSeconds(100.1));
        sink.finish(fromSeconds(101));
    }
    // A capture file is always made new.
    std::filesystem::remove(config().file);
    {
        CaptureSink sink(config(), clock);
        sink.screenFrame(frame(99.9));
        sink.arm(fromSeconds(99.8));
        EXPECT_EQ(sink.timing().start, fromSeconds(100));
        sink.finish(fromSeconds(101));
    }
}

TEST_F(CaptureSinkTest, StopWithoutAnyFrameLastsZero) {
    CaptureSink sink(config(), clock);
    sink.arm();
    EXPECT_DOUBLE_EQ(sink.finish(fromSeconds(105)), 0.0);
}

TEST_F(CaptureSinkTest, PausesAreCutOutOfTheTakeClock) {
    CaptureSink sink(config(true, true), clock);
    sink.screenFrame(frame(99.9));
    sink.arm(); // start 100
    for (double t : {100.5, 101.0, 101.5})
        sink.screenFrame(frame(t));
    at(102);
    sink.pause();
    sink.pause(); // a second pause changes nothing
    EXPECT_FALSE(sink.takeTime(clock.now()));
    for (double t : {103.0, 108.0})
        sink.screenFrame(frame(t));
    at(112);
    sink.resume();
    sink.resume();
    EXPECT_EQ(sink.timing().offset, fromSeconds(10));
    EXPECT_NEAR(*sink.takeTime(fromSeconds(112.5)), 2.5, 1e-9);
    sink.screenFrame(frame(112.5));
    double duration = sink.finish(fromSeconds(113));
    EXPECT_NEAR(duration, 3.0, 1e-9);
    auto info = probeMedia(dir / "screen.mov");
    EXPECT_NEAR(info.duration, 3.0, 0.1);
    EXPECT_EQ(info.audioTracks().size(), 2u);
}

TEST_F(CaptureSinkTest, SoundBeforeTheStartOrWhilePausedIsDropped) {
    CaptureSink sink(config(false, true), clock);
    sink.arm();
    // Before the first frame fixed the start: dropped (no crash, nothing written).
    sink.audio(StreamOutputType::microphone, FakeScreenStream::tone(fromSeconds(100), 2, 480, 0));
    sink.screenFrame(frame(100));
    for (int i = 0; i < 100; ++i)
        sink.audio(StreamOutputType::microphone,
                   FakeScreenStream::tone(fromSeconds(100 + i * 0.01), 2, 480, i * 480));
    sink.screenFrame(frame(101));
    EXPECT_NEAR(sink.finish(fromSeconds(101)), 1.0, 1e-9);
    auto info = probeMedia(dir / "screen.mov");
    ASSERT_EQ(info.audioTracks().size(), 1u);
    EXPECT_EQ(info.audioTracks()[0]->channels, 1); // "left" records mono
}

// The stream still delivers sound while it stops after Stop: the sound ends with the take.
TEST_F(CaptureSinkTest, SoundAfterTheEndIsLeftOut) {
    CaptureSink sink(config(true, false), clock);
    sink.arm();
    sink.screenFrame(frame(100));
    sink.endAt(fromSeconds(101.005));
    for (int i = 0; i < 150; ++i)
        sink.audio(StreamOutputType::systemAudio,
                   FakeScreenStream::tone(fromSeconds(100 + i * 0.01), 2, 480, i * 480));
    EXPECT_NEAR(sink.finish(fromSeconds(101.005)), 1.005, 1e-9);
    const auto info = probeMedia(dir / "screen.mov");
    ASSERT_EQ(info.audioTracks().size(), 1u);
    EXPECT_NEAR(info.audioTracks()[0]->duration, 1.005, 0.03);
    EXPECT_NEAR(info.duration, 1.005, 0.03);
}

TEST_F(CaptureSinkTest, ChangedAreasBecomeActivityAtMostEveryTenthOfASecond) {
    CaptureSink sink(config(), clock);
    sink.arm();
    // Points (the point size is 32 × 24): frames at 0, 0.03, 0.06 and 0.10 s.
    sink.screenFrame(frame(100.00, {{{0, 0}, {16, 12}}}));
    sink.screenFrame(frame(100.03, {{{16, 12}, {8, 6}}}));
    sink.screenFrame(frame(100.06, {{{24, 18}, {8, 6}}}));
    sink.screenFrame(frame(100.10, {{{0, 12}, {8, 12}}}));
    // One rectangle beyond the point size: measured in pixels (64 × 48).
    sink.screenFrame(frame(100.30, {{{32, 24}, {32, 24}}}));
    // Less than 0.1 s later and nothing after it: stays pending, never recorded.
    sink.screenFrame(frame(100.35, {{{0, 0}, {32, 24}}}));
    auto a = sink.activity();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0], (Activity{0, 0, 0, 0.5, 0.5, 0.25}));
    EXPECT_NEAR(a[1].t, 0.10, 1e-9);
    EXPECT_DOUBLE_EQ(a[1].x0, 0);
    EXPECT_DOUBLE_EQ(a[1].y0, 0.5);
    EXPECT_DOUBLE_EQ(a[1].x1, 1);
    EXPECT_DOUBLE_EQ(a[1].y1, 1);
    EXPECT_DOUBLE_EQ(a[1].a, 1.0 / 16 + 1.0 / 16 + 1.0 / 8);
    EXPECT_EQ(a[2], (Activity{a[2].t, 0.5, 0.5, 1, 1, 0.25}));
    sink.finish(fromSeconds(100.4));
    EXPECT_EQ(sink.activity().size(), 3u);
}

// A moved window comes as its old place, its new place and what it uncovered, some of them more
// than once, frame after frame: the share is the area that changed, not the sum of the reports.
TEST_F(CaptureSinkTest, ARegionReportedAgainCountsOnce) {
    CaptureSink sink(config(), clock);
    sink.arm();
    const Rect window{{4, 6}, {8, 6}}, moved{{5, 6}, {8, 6}};
    sink.screenFrame(frame(100.00, {window, moved, window, moved}));
    for (double t : {100.02, 100.04, 100.06, 100.08})
        sink.screenFrame(frame(t, {moved, window, {{4, 6}, {1, 6}}}));
    sink.screenFrame(frame(100.10, {moved, moved}));
    auto a = sink.activity();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_DOUBLE_EQ(a[0].a, 9.0 * 6 / (32 * 24));
    EXPECT_DOUBLE_EQ(a[1].a, 9.0 * 6 / (32 * 24)) << "merged over the tenth of a second";
    EXPECT_DOUBLE_EQ(a[1].x0, 4.0 / 32);
    EXPECT_DOUBLE_EQ(a[1].x1, 13.0 / 32);
    sink.finish(fromSeconds(100.2));
}

TEST_F(CaptureSinkTest, ASinkDroppedWhileRecordingKeepsItsMovie) {
    {
        CaptureSink sink(config(), clock);
        sink.screenFrame(frame(99.9));
        sink.arm();
        for (double t : {100.5, 101.0, 101.5})
            sink.screenFrame(frame(t));
    }
    auto info = probeMedia(dir / "screen.mov");
    EXPECT_TRUE(info.hasVideo());
    EXPECT_NEAR(info.duration, 1.5, 0.1);
}

// The column where the pattern's lit bar begins in a decoded picture, or -1.
int barStart(const ImageBuffer& image) {
    int y = image.height() / 2;
    for (int x = 0; x < image.width(); ++x)
        if (image.view().row(y)[x * 4 + 2] > 160) return x;
    return -1;
}

// Pictures are converted only where they changed, from the newest one converted: the pictures
// that found the queue full, and so were never converted, still count with their changes, and
// the last one shows its bar alone, not beside one left over from before.
TEST_F(CaptureSinkTest, APictureThatFoundTheQueueFullIsWrittenAsSoonAsThereIsRoom) {
    for (bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "changed as a whole" : "changed where the bar moved");
        auto c = config();
        c.file = dir / (whole ? "whole.mov" : "moved.mov");
        c.pixelSize = {1280, 720}; // slow to encode next to a burst of appends
        c.queueFrames = 1;
        CaptureSink sink(c, clock);
        sink.arm();
        // A burst of changes, then a still screen: the last picture (bar at 1200) must not wait
        // for the next change or the stop.
        for (int i = 0; i < 16; ++i) {
            CapturedFrame f = frame(100 + i * 0.001, {{{0, 0}, {1280, 720}}});
            f.image = FakeScreenStream::pattern(1280, 720, 20 * i);
            if (!whole && i > 0)
                f.dirtyRects = {{{(i - 1) * 80.0, 0}, {16, 720}}, {{i * 80.0, 0}, {16, 720}}};
            sink.screenFrame(f);
        }
        for (int i = 1; i <= 50; ++i) {
            sink.screenFrame(frame(100.02 + i * 0.01, {}, FrameStatus::idle));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        sink.finish(fromSeconds(110));
        VideoReader reader(c.file);
        EXPECT_NEAR(barStart(reader.frameAt(0.3).image), 1200, 2);
    }
}

// The screen changed during a pause and stays still after the resume: the take goes on with the
// newest picture of the pause at once, not the one from before it. Its changes were noted while
// paused, so converting only what changed still shows all of them.
TEST_F(CaptureSinkTest, AfterAResumeTheTakeShowsTheScreenAsItIsThen) {
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "the last picture of the pause arrives after the resume"
                          : "every picture of the pause arrives during it");
        auto take = barTake(late ? "late" : "paused");
        auto& fake = *take.fake;
        auto& sink = *take.sink;
        int& bar = take.bar;
        at(101);
        sink.pause();
        for (; bar <= 15; ++bar) {
            fake.deliverFrame(fromSeconds(101 + bar * 0.1), FrameStatus::complete, barMoved(bar));
            fake.deliverFrame(fromSeconds(101.05 + bar * 0.1), FrameStatus::idle);
        }
        at(110);
        sink.resume();
        if (late) fake.deliverFrame(fromSeconds(109), FrameStatus::complete, barMoved(bar++));
        for (int i = 0; i < 30; ++i) {
            fake.deliverFrame(fromSeconds(110 + i / 30.0), FrameStatus::idle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        take.stream->stop();
        EXPECT_NEAR(sink.finish(fromSeconds(111)), 2.0, 1e-9);
        VideoReader reader(take.file);
        EXPECT_NEAR(barStart(reader.frameAt(0.95).image), 20, 2) << "before the pause";
        for (double t : {1.02, 1.5, 1.95})
            EXPECT_NEAR(barStart(reader.frameAt(t).image), (bar - 1) * 4, 2) << "at " << t;
    }
}

// No picture taken during a pause is in the take unless the take went on after it: one kept for
// the resume is left out when the take stops during the pause.
TEST_F(CaptureSinkTest, NoPictureFromAPauseIsWrittenUnlessAResumeFollowed) {
    enum class Do { picture, pause, resume };
    struct Step {
        Do what;
        double at; // when the picture was taken, or the pause or resume came
    };
    struct Case {
        const char* name;
        std::vector<Step> steps; // after pictures 0 to 5, taken from 99.9 to 100.5
        double stop;
        double duration;
        int last; // the picture that ends the take
    };
    const std::vector<Case> cases = {
        {"stop while paused",
         // Picture 6 was taken before the pause and arrives during it: it is the take's.
         {{Do::pause, 101}, {Do::picture, 100.9}, {Do::picture, 101.2}, {Do::picture, 102}},
         103,
         1.0,
         6},
        {"pause, resume, stop",
         {{Do::pause, 101}, {Do::picture, 101.2}, {Do::picture, 102}, {Do::resume, 104}},
         105,
         2.0,
         7},
        {"two pauses, stopped in the second",
         {{Do::pause, 101},
          {Do::picture, 101.5},
          {Do::resume, 102},
          {Do::picture, 102.5},
          {Do::pause, 103},
          {Do::picture, 103.5},
          {Do::picture, 104}},
         105,
         2.0,
         7},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto take = barTake(k.name);
        auto& fake = *take.fake;
        auto& sink = *take.sink;
        int& bar = take.bar;
        // The pictures of a pause that no resume followed.
        std::set<int> unresumed, pausedNow;
        bool paused = false;
        double pausedFrom = 0;
        double lastTick = 100.5;
        auto tick = [&](double until) {
            // A still screen after a resume: the stream's clock goes on without pictures.
            for (; lastTick + 1.0 / 30 < until; lastTick += 1.0 / 30) {
                fake.deliverFrame(fromSeconds(lastTick), FrameStatus::idle);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        };
        for (const auto& step : k.steps) {
            switch (step.what) {
            case Do::picture:
                if (!paused) tick(step.at);
                if (paused && step.at >= pausedFrom) pausedNow.insert(bar);
                fake.deliverFrame(fromSeconds(step.at), FrameStatus::complete, barMoved(bar++));
                break;
            case Do::pause:
                tick(step.at);
                at(step.at);
                sink.pause();
                paused = true;
                pausedFrom = step.at;
                break;
            case Do::resume:
                at(step.at);
                sink.resume();
                paused = false;
                pausedNow.clear();
                lastTick = step.at;
                break;
            }
        }
        unresumed = pausedNow;
        if (!paused) tick(k.stop);
        take.stream->stop();
        at(k.stop);
        EXPECT_NEAR(sink.finish(fromSeconds(k.stop)), k.duration, 1e-9);
        VideoReader reader(take.file);
        int shown = -1, frames = 0;
        while (auto f = reader.next()) {
            ++frames;
            shown = int(std::lround(barStart(f->image) / 4.0));
            EXPECT_FALSE(unresumed.count(shown)) << "picture " << shown << " at " << f->time;
        }
        EXPECT_GT(frames, 0);
        EXPECT_EQ(shown, k.last);
        EXPECT_NEAR(reader.duration(), k.duration, 0.1);
    }
}

TEST_F(CaptureSinkTest, StreamFailureIsReportedOnce) {
    CaptureSink sink(config(), clock);
    int calls = 0;
    sink.onError = [&](std::exception_ptr) { ++calls; };
    sink.streamFailed(std::make_exception_ptr(VelmoError("gone")));
    sink.streamFailed(std::make_exception_ptr(VelmoError("gone again")));
    EXPECT_EQ(calls, 1);
}

// A file size limit stands in for a full disk: writes past it fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(CaptureSinkTest, AWriteFailureIsReportedWhileRecording) {
    auto sink = std::make_unique<CaptureSink>(config(), clock);
    std::atomic<int> calls = 0;
    std::string message;
    std::mutex m;
    sink->onError = [&](std::exception_ptr e) {
        std::lock_guard lock(m);
        try {
            std::rethrow_exception(e);
        } catch (const VelmoError& x) {
            message = x.message();
        }
        ++calls;
    };
    sink->arm();
    int reported = 0;
    bool finishFailed = false;
    {
        FileSizeLimit full(8192);
        // A loaded machine drops pictures the writer has no room for: the file reaches the limit
        // later, so pictures keep coming until it does.
        for (int i = 0; i < 100000 && calls == 0; ++i) {
            sink->screenFrame(frame(100 + i / 30.0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        reported = calls;
        try {
            sink->finish(clock.now());
        } catch (const VelmoError&) {
            finishFailed = true;
        }
    }
    // Checked once the limit is gone: under it a failure's report to a log file is cut off.
    EXPECT_EQ(reported, 1);
    std::lock_guard lock(m);
    EXPECT_FALSE(message.empty());
    EXPECT_TRUE(finishFailed);
}

TEST_F(CaptureSinkTest, BitRateFollowsThePixelCountWithACap) {
    auto v = CaptureSink::videoSettings({3841, 2160}, 60);
    EXPECT_EQ(v.width, 3840);
    EXPECT_EQ(v.bitRate, 34836480);
    EXPECT_FALSE(v.frameReordering);
    EXPECT_EQ(v.keyframeInterval, 60); // half a second on the grid of 120 a second
    EXPECT_EQ(CaptureSink::videoSettings({6000, 4000}, 30).bitRate, 90000000);
    EXPECT_EQ(CaptureSink::videoSettings({6000, 4000}, 30).keyframeInterval, 60);
}

} // namespace
} // namespace velmo
