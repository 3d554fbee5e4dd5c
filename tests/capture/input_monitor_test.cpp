/*
 * Checks the monitor that shows a microphone level and a camera preview before a recording.
 * Scripted meters, a camera that cannot open and a loop that runs tasks on demand make its timing
 * and threading repeatable; the last test uses a real sound server and the test-pattern camera.
 * The tests share one path: build the monitor from a loop, meters, cameras and an optional
 * permission check, call configure(), let the loop run, then read level() and preview().
 */
#include "capture/input_monitor.h"
#include "model/json.h"
#include "platform/fake/event_loop.h"
#include "platform/files/settings.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "support/hand_camera.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace velmo {
namespace {

using setup::InputMonitor;

// Readings handed out one per call; the last one repeats.
class ScriptedMeters final : public SoundMeters {
public:
    // Holds a reference to the ScriptedMeters that made it, which must therefore outlive it.
    // Meters from the same owner draw on one queue of readings.
    struct Meter final : SoundMeter {
        ScriptedMeters& owner;
        explicit Meter(ScriptedMeters& o) : owner(o) {}
        double averagePowerDb() override {
            std::lock_guard lock(owner.mutex);
            // The last reading stays in the queue, so later calls keep returning it and the level
            // settles.
            if (owner.readings.size() > 1) {
                double v = owner.readings.front();
                owner.readings.pop_front();
                return v;
            }
            // With no script the meter reports -160 dB, far below the -50 dB at which the fill
            // reaches zero.
            return owner.readings.empty() ? -160 : owner.readings.front();
        }
    };
    std::unique_ptr<SoundMeter> openMeter(const std::optional<std::string>&) override {
        ++opened;
        return std::make_unique<Meter>(*this);
    }
    std::mutex mutex;
    std::deque<double> readings;
    // Counts openMeter() calls, so a test can prove that no meter was opened.
    int opened = 0;
};

// For tests in which the camera must stay closed: an attempt to open it throws.
class NoCameras final : public CameraCapture {
public:
    std::unique_ptr<CameraSession> open(const CameraSettings&, CameraOutput*) override {
        throw VelmoError("No camera found.");
    }
};

// The scale runs from -50 dB to 0 dB and is clamped at both ends: -20 dB gives (-20 + 50) / 50 =
// 0.6, and 3 dB stays at 1.
TEST(SetupInputMonitor, MeterFillIsLinearInDecibels) {
    struct Case {
        double db, fill;
    } cases[] = {{-60, 0}, {-50, 0}, {-20, 0.6}, {0, 1}, {3, 1}};
    for (auto c : cases)
        EXPECT_NEAR(InputMonitor::fill(c.db), c.fill, 1e-12) << c.db;
}

TEST(SetupInputMonitor, PublishesOnlyChangesOfAtLeastTwoHundredths) {
    EventLoop loop(Clock::monotonic());
    ScriptedMeters meters;
    NoCameras cameras;
    // -20 dB gives 0.6; then 0.6 + 0.015 is ignored, 0.6 + 0.025 is published.
    meters.readings = {-20, -20 + 0.75, -20 + 1.25};
    InputMonitor monitor({loop, meters, cameras, nullptr});
    monitor.configure(std::nullopt, true, std::nullopt, false);
    std::vector<double> published;
    // Attached before the loop first runs, so that the first reading is seen as a change too.
    monitor.level().onChange = [&](double v) { published.push_back(v); };
    // Read every tenth of a second, however late a loaded machine runs the ticks.
    ASSERT_TRUE(loop.runUntil([&] { return published.size() >= 2; }, 120));
    loop.runFor(0.3); // the last reading repeats: nothing more
    ASSERT_EQ(published.size(), 2u);
    EXPECT_NEAR(published[0], 0.6, 1e-9);
    // A change is measured from the last published value, not the last reading: 0.625 is only 0.01
    // above the ignored 0.615 but 0.025 above 0.6.
    EXPECT_NEAR(published[1], 0.625, 1e-9);
    EXPECT_FALSE(monitor.cameraRunning());
    monitor.stop();
    // Stopping twice must do no harm.
    monitor.stop();
    EXPECT_EQ(monitor.level().value(), 0);
    // Stopping publishes the fall to zero, so a listener does not keep showing the old level.
    EXPECT_EQ(published.back(), 0);
}

TEST(SetupInputMonitor, WithoutPermissionNothingIsOpened) {
    EventLoop loop(Clock::monotonic());
    ScriptedMeters meters;
    NoCameras cameras;
    // The permission check refuses whatever it is asked, although configure() below wants both
    // microphone and camera.
    InputMonitor monitor({loop, meters, cameras, [](bool) { return false; }});
    monitor.configure(std::nullopt, true, std::nullopt, true);
    loop.runFor(0.3);
    EXPECT_EQ(meters.opened, 0);
    EXPECT_EQ(monitor.level().value(), 0);
    EXPECT_FALSE(monitor.cameraRunning());
}

// A main thread too busy to run anything: posted tasks wait until the test runs them.
class StarvedLoop final : public MainLoop {
public:
    struct NoTimer final : Timer {
        void cancel() override {}
    };
    // Locked because camera pictures are delivered from another thread while the test counts or
    // takes tasks.
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
    }
    // The timers never fire, so work reaches this loop only through post().
    std::unique_ptr<Timer> repeating(double, double, std::function<void()>) override {
        return std::make_unique<NoTimer>();
    }
    std::unique_ptr<Timer> once(double, std::function<void()>) override {
        return std::make_unique<NoTimer>();
    }
    std::size_t waiting() {
        std::lock_guard lock(mutex);
        return tasks.size();
    }
    void runWaiting() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard lock(mutex);
            // Tasks are taken under the lock but run outside it: one that posts again would
            // otherwise lock the same mutex twice. What it posts waits for the next call.
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
    std::mutex mutex;
    std::vector<std::function<void()>> tasks;
};

TEST(SetupInputMonitor, AStarvedMainThreadHoldsOneScaledCameraPicture) {
    StarvedLoop loop;
    ScriptedMeters meters;
    test::HandCamera camera({1280, 720});
    InputMonitor monitor({loop, meters, camera, nullptr});
    int shown = 0;
    monitor.onPreview = [&] { ++shown; };
    monitor.setPreviewSize(440, 170);
    monitor.configure(std::nullopt, false, std::nullopt, true);
    // This loop runs nothing by itself, so wait until the camera has its output and a task is
    // queued before running it.
    while (!camera.output || loop.waiting() == 0)
        std::this_thread::yield();
    loop.runWaiting(); // the camera runs
    ASSERT_TRUE(monitor.cameraRunning());

    auto picture = [](std::uint8_t shade) {
        return ImageBuffer::make(1280, 720, [&](std::uint8_t* data, int stride) {
            std::memset(data, shade, std::size_t(stride) * 720);
        });
    };
    // The pictures come from a second thread, and join() makes sure all hundred are delivered
    // before anything is checked.
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            camera.output.load()->cameraFrame({0, picture(std::uint8_t(i))});
    }).join();
    EXPECT_EQ(loop.waiting(), 1u) << "one hand-over for a hundred pictures";
    loop.runWaiting();
    EXPECT_EQ(shown, 1);
    // The newest picture, made just large enough to cover the box.
    ASSERT_FALSE(monitor.preview().isNull());
    EXPECT_EQ(monitor.preview().width(), 440);
    // Covering the 440 × 170 box takes the larger scale, 440 / 1280 = 0.34375, and 720 rows then
    // become 247.5, rounded to 248.
    EXPECT_EQ(monitor.preview().height(), 248);
    // Each picture is one even shade, which scaling keeps, so 99 identifies the last of the
    // pictures numbered 0 to 99.
    EXPECT_EQ(monitor.preview().data()[0], 99);

    // Taken: the next picture is handed over again.
    std::thread([&] { camera.output.load()->cameraFrame({0, picture(7)}); }).join();
    EXPECT_EQ(loop.waiting(), 1u);
    loop.runWaiting();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(monitor.preview().data()[0], 7);
    monitor.stop();
    loop.runWaiting();
}

TEST(SetupInputMonitor, RealMicrophoneLevelAndCameraPreview) {
    std::string skip;
    auto pulse = test::PulseServer::start(skip);
    if (!pulse) GTEST_SKIP() << skip;
    // Set before the sound sources are created, so that they find the test's server and not the
    // desktop's.
    test::ScopedEnv env(pulse->env());
    test::TempDir dir;
    Settings settings(dir / "settings.json");
    settings.set(v4l2::V4l2Cameras::kTestPatternSetting, true);
    auto sound = std::make_shared<pulse::PulseAudioSources>();
    // An empty device folder keeps the machine's own cameras out, leaving the test pattern.
    std::filesystem::create_directories(dir / "dev");
    v4l2::V4l2Cameras cameras(settings, sound, dir / "dev");
    EventLoop loop(Clock::monotonic());
    InputMonitor monitor({loop, *sound, cameras, nullptr});
    int pictures = 0;
    monitor.onPreview = [&] { ++pictures; };
    monitor.configure(std::nullopt, true, std::nullopt, true);
    // A level above 0.5 means a reading above -25 dB.
    EXPECT_TRUE(loop.runUntil(
        [&] { return monitor.cameraRunning() && pictures > 2 && monitor.level().value() > 0.5; },
        120));
    // No preview size was set here, so the picture keeps the camera's full width.
    EXPECT_EQ(monitor.preview().width(), 1280);
    monitor.configure(std::nullopt, false, std::nullopt, true); // camera only: no meter
    loop.runFor(0.3);
    EXPECT_EQ(monitor.level().value(), 0);
    monitor.stop();
    EXPECT_FALSE(monitor.cameraRunning());
    // Stopping also drops the last picture, so no stale preview remains.
    EXPECT_TRUE(monitor.preview().isNull());
}

} // namespace
} // namespace velmo
