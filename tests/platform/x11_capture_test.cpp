#include "model/key_stroke_label.h"
#include "model/velmo_error.h"
#include "platform/process/clock.h"
#include "platform/fake/event_loop.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_frame_source.h"
#include "platform/x11/x11_input_monitor.h"
#include "platform/x11/x11_screen_capture.h"
#include "support/scoped_env.h"
#include "support/x_test_desktop.h"
#include "support/xvfb_server.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

using test::TestWindow;

constexpr std::int64_t kOtherPid = 424242;

// Collects what a stream delivers.
class Collector final : public StreamOutput {
public:
    void screenFrame(const CapturedFrame& frame) override {
        std::lock_guard lock(mutex_);
        if (frame.status == FrameStatus::idle) {
            ++idle_;
            changed_.notify_all();
            return;
        }
        frames_.push_back(frame);
        changed_.notify_all();
    }
    void audio(StreamOutputType, const AudioSamples&) override {}
    void streamFailed(std::exception_ptr error) override {
        std::lock_guard lock(mutex_);
        failure_ = error;
        changed_.notify_all();
    }

    // Waits until at least n frames arrived; the frames so far.
    std::vector<CapturedFrame> waitFrames(std::size_t n, double seconds = 30) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                          [&] { return frames_.size() >= n; });
        return frames_;
    }
    // Waits until at least n idle ticks came; whether they did.
    bool waitIdle(int n, double seconds = 30) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return idle_ >= n; });
    }
    bool waitFailure(double seconds = 30) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                 [&] { return failure_ != nullptr; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    // Ticks that found nothing changed.
    int idle() {
        std::lock_guard lock(mutex_);
        return idle_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CapturedFrame> frames_;
    std::exception_ptr failure_;
    int idle_ = 0;
};

std::uint32_t pixel(const CapturedFrame& f, int x, int y) {
    return test::pixelAt(f.image.data(), f.image.stride(), x, y);
}

class X11Capture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        server_ = test::XvfbServer::start({640, 480, 24}, skip);
        if (!server_) GTEST_SKIP() << skip;
        env_ = std::make_unique<test::ScopedEnv>(std::vector<std::string>{server_->envEntry()});
        connection_ = std::make_unique<x11::Connection>(server_->display());
        capture_ = std::make_unique<x11::X11ScreenCapture>(
            server_->display(), std::make_shared<pulse::PulseAudioSources>());
    }

    std::unique_ptr<test::XvfbServer> server_;
    std::unique_ptr<test::ScopedEnv> env_;
    std::unique_ptr<x11::Connection> connection_;
    std::unique_ptr<x11::X11ScreenCapture> capture_;
};

TEST_F(X11Capture, ListsTheDisplayAndMappedWindowsWithTheirApplications) {
    TestWindow shown(*connection_, {{50, 60}, {200, 100}}, 0xff0000, "Shown", kOtherPid);
    TestWindow hidden(*connection_, {{10, 10}, {150, 90}}, 0x00ff00, "Hidden", kOtherPid + 1);
    hidden.unmap();

    auto content = capture_->content();
    ASSERT_EQ(content.displays.size(), 1u);
    EXPECT_EQ(content.displays[0].frame, (Rect{{0, 0}, {640, 480}}));
    EXPECT_EQ(content.displays[0].scale, 1);
    EXPECT_FALSE(content.displays[0].systemInsets); // no panels without a window manager

    ASSERT_EQ(content.windows.size(), 1u);
    const auto& w = content.windows[0];
    EXPECT_EQ(w.id, shown.id());
    EXPECT_EQ(w.frame, (Rect{{50, 60}, {200, 100}}));
    EXPECT_EQ(w.pid, kOtherPid);
    EXPECT_EQ(w.appID, "Shown");
    EXPECT_EQ(w.layer, 0);
    ASSERT_EQ(content.applications.size(), 1u);
    EXPECT_EQ(content.applications[0].appID, "Shown");
}

TEST_F(X11Capture, PanelsReservedByTheWindowManagerBecomeSystemInsets) {
    // A window manager publishes the work area; here the test plays that part. Empty at first,
    // as one that has not worked it out yet leaves it.
    std::uint32_t area[] = {0, 24, 640, 408}; // a 24 px top bar and a 48 px bottom dock
    auto publish = [&](std::uint32_t values) {
        auto* c = connection_->get();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection_->root(),
                            connection_->atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, values,
                            area);
        // The server has the property before the capture's own connection asks.
        test::roundTrip(*connection_);
    };
    publish(0);
    EXPECT_FALSE(capture_->content().displays[0].systemInsets);
    publish(4);
    auto content = capture_->content();
    ASSERT_TRUE(content.displays[0].systemInsets);
    EXPECT_DOUBLE_EQ(content.displays[0].systemInsets->t, 24.0 / 480);
    EXPECT_DOUBLE_EQ(content.displays[0].systemInsets->b, 48.0 / 480);
    EXPECT_EQ(content.displays[0].systemInsets->l, 0);
}

TEST_F(X11Capture, AreaStreamDeliversPicturesOnlyWhenSomethingChanged) {
    TestWindow window(*connection_, {{100, 100}, {200, 100}}, 0x0000ff, "Blue", kOtherPid);
    auto display = capture_->content().displays.at(0);
    StreamConfig config;
    config.width = 320;
    config.height = 240;
    config.sourceRect = Rect{{80, 80}, {320, 240}};
    config.frameRate = 30;
    Collector out;
    auto stream = capture_->makeStream({CaptureFilter::Kind::display, display.id, {}, {}}, config);
    stream->addOutput(&out, StreamOutputType::screen);
    const HostTime started = Clock::monotonic().now();
    stream->start();

    auto first = out.waitFrames(1).at(0);
    EXPECT_EQ(first.status, FrameStatus::complete);
    ASSERT_EQ(first.image.width(), 320);
    ASSERT_EQ(first.image.height(), 240);
    EXPECT_EQ(pixel(first, 20 + 10, 20 + 10), 0x0000ffu); // inside the window
    EXPECT_EQ(pixel(first, 5, 5), 0x000000u);             // the bare root
    // Dated on the host clock, when it was taken.
    EXPECT_GE(first.time, started);
    EXPECT_LE(first.time, Clock::monotonic().now());

    // A still screen gives no new pictures, only idle ticks: once a tick found nothing new,
    // nothing more comes.
    EXPECT_TRUE(out.waitIdle(out.idle() + 1));
    auto still = out.count();
    EXPECT_TRUE(out.waitIdle(out.idle() + 5));
    EXPECT_EQ(out.count(), still);

    window.fillRect({{0, 0}, {20, 10}}, 0xffffff);
    auto frames = out.waitFrames(still + 1);
    ASSERT_GT(frames.size(), still);
    const auto& changed = frames[still];
    EXPECT_EQ(pixel(changed, 20 + 5, 20 + 5), 0xffffffu);
    ASSERT_FALSE(changed.dirtyRects.empty());
    EXPECT_EQ(changed.dirtyRects[0], (Rect{{20, 20}, {20, 10}}));
    EXPECT_GT(changed.time, first.time);
    stream->stop();
    stream->stop();
}

// The counts the capture logs for benchmarks agree with what reached the receiver, read from
// the screen directly and put together from the windows.
TEST_F(X11Capture, CountsMatchWhatTheReceiverGot) {
    TestWindow window(*connection_, {{100, 100}, {200, 100}}, 0x0000ff, "Blue", kOtherPid);
    for (bool composited : {false, true}) {
        SCOPED_TRACE(composited);
        x11::FrameSource::Region region;
        region.display = server_->display();
        region.rect = {{0, 0}, {640, 480}};
        region.outWidth = 640;
        region.outHeight = 480;
        region.frameRate = 30;
        region.composited = composited;
        std::mutex mutex;
        std::condition_variable arrived;
        std::uint64_t pictures = 0, idle = 0;
        x11::FrameSource source(
            region,
            [&](x11::GrabbedFrame&& frame) {
                std::lock_guard lock(mutex);
                ++(frame.image.isNull() ? idle : pictures);
                arrived.notify_all();
            },
            [](const std::string&) {});
        source.start();
        auto waitFor = [&](std::uint64_t& n, std::uint64_t atLeast) {
            std::unique_lock lock(mutex);
            arrived.wait(lock, [&] { return n >= atLeast; });
        };
        waitFor(pictures, 1);
        for (std::uint32_t color : {0xff0000u, 0x00ff00u, 0xffffffu}) {
            std::uint64_t before;
            {
                std::lock_guard lock(mutex);
                before = pictures;
            }
            window.fill(color);
            waitFor(pictures, before + 1);
        }
        waitFor(idle, 3);
        source.stop();
        auto n = source.counts();
        // Idle frames that follow each other wait as one, so fewer may arrive than were counted.
        EXPECT_EQ(n.pictures, pictures + n.relayDropped);
        EXPECT_GE(n.unchanged, idle);
        EXPECT_GE(n.ticks, n.pictures + n.unchanged);
        EXPECT_LE(n.late, n.ticks);
        EXPECT_GT(n.pictureNanos, 0);
        EXPECT_GE(n.pictureNanos, n.longestPicture);
    }
}

TEST_F(X11Capture, WindowStreamShowsTheWindowEvenWhenCoveredAndFailsWhenItCloses) {
    auto window = std::make_unique<TestWindow>(*connection_, Rect{{100, 100}, {200, 100}}, 0xff0000,
                                               "Red", kOtherPid);
    StreamConfig config;
    config.width = 200;
    config.height = 100;
    config.frameRate = 30;
    Collector out;
    auto stream = capture_->makeStream({CaptureFilter::Kind::window, window->id(), {}, {}}, config);
    stream->addOutput(&out, StreamOutputType::screen);
    stream->start();
    auto first = out.waitFrames(1).at(0);
    EXPECT_EQ(pixel(first, 100, 50), 0xff0000u);

    TestWindow cover(*connection_, {{150, 120}, {100, 50}}, 0x00ff00, "Cover", kOtherPid + 1);
    window->fillRect({{0, 0}, {10, 10}}, 0x0000ff);
    auto frames = out.waitFrames(2);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(pixel(frames.back(), 100, 50), 0xff0000u); // not the cover's green

    window.reset();
    EXPECT_TRUE(out.waitFailure());
}

// A window that changes its size and is drawn anew between the capture's look at its size and its
// look at what changed: the picture at the new size still comes, fitted inside the old one, and
// every frame says where the window is.
TEST_F(X11Capture, AWindowResizedWhileItsPictureIsTakenShowsAtItsNewSize) {
    TestWindow window(*connection_, {{100, 100}, {200, 100}}, 0xff0000, "Red", kOtherPid);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<x11::GrabbedFrame> pictures;
    std::optional<ShownPlace> shown;
    int ticksSinceResize = -1; // frames of any kind since the resize
    bool resizeNow = false;
    x11::FrameSource::Region region;
    region.display = server_->display();
    region.window = window.id();
    region.outWidth = 200;
    region.outHeight = 100;
    region.frameRate = 30;
    region.placeRead = [&] {
        {
            std::lock_guard lock(mutex);
            if (!std::exchange(resizeNow, false)) return;
        }
        window.resize(400, 100);
        window.fill(0x0000ff);
        std::lock_guard lock(mutex);
        ticksSinceResize = 0;
    };
    x11::FrameSource source(
        region,
        [&](x11::GrabbedFrame&& frame) {
            std::lock_guard lock(mutex);
            shown = frame.shown;
            if (ticksSinceResize >= 0) ++ticksSinceResize;
            if (!frame.image.isNull()) pictures.push_back(std::move(frame));
            arrived.notify_all();
        },
        [](const std::string&) {});
    source.start();
    auto fitted = [](const x11::GrabbedFrame& f) {
        // 400 x 100 fitted into 200 x 100: 200 x 50, 25 pixels down.
        return test::pixelAt(f.image.data(), f.image.stride(), 100, 10) == 0x000000u &&
               test::pixelAt(f.image.data(), f.image.stride(), 100, 50) == 0x0000ffu;
    };
    {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return !pictures.empty(); });
        EXPECT_EQ(shown, (ShownPlace{{{100, 100}, {200, 100}}, {{0, 0}, {200, 100}}}));
        resizeNow = true;
        // The ticks after the resize are each read by then; a frozen capture sends only idle ones.
        arrived.wait(lock, [&] {
            return ticksSinceResize >= 10 || (ticksSinceResize > 0 && fitted(pictures.back()));
        });
        EXPECT_TRUE(fitted(pictures.back())) << "the picture at the new size never came";
        EXPECT_EQ(shown, (ShownPlace{{{100, 100}, {400, 100}}, {{0, 25}, {200, 50}}}));
    }
    // Moved, the window shows the same picture; the frames say where it went.
    window.move(40, 30);
    const ShownPlace moved{{{40, 30}, {400, 100}}, {{0, 25}, {200, 50}}};
    std::unique_lock lock(mutex);
    const int before = ticksSinceResize;
    arrived.wait(lock, [&] { return shown == moved || ticksSinceResize >= before + 30; });
    EXPECT_EQ(shown, moved);
    lock.unlock();
    source.stop();
}

TEST_F(X11Capture, MissingDisplayIsAClearError) {
    test::ScopedEnv noDisplay({"DISPLAY="});
    x11::X11ScreenCapture nowhere("", std::make_shared<pulse::PulseAudioSources>());
    try {
        nowhere.content();
        FAIL() << "expected an error";
    } catch (const VelmoError& e) {
        EXPECT_NE(std::string(e.what()).find("X11 desktop"), std::string::npos) << e.what();
    }
    x11::X11ScreenCapture gone(":4095", std::make_shared<pulse::PulseAudioSources>());
    EXPECT_THROW(gone.content(), VelmoError);
}

TEST_F(X11Capture, PointerCursorClicksAndShortcuts) {
    EventLoop loop(Clock::monotonic());
    x11::X11InputMonitor input(loop, server_->display());
    test::movePointer(*connection_, 123, 45);
    EXPECT_EQ(input.pointerLocation(), (Point{123, 45}));
    auto cursor = input.currentCursor();
    ASSERT_TRUE(cursor);
    EXPECT_GT(cursor->size.width, 0);
    EXPECT_EQ(cursor->image.width(), int(cursor->size.width));

    int clicks = 0;
    std::vector<KeyPress> keys;
    std::mutex keysMutex;
    std::condition_variable keysCame;
    auto countClicks = [&] { return input.addMouseDownMonitor([&] { ++clicks; }); };
    auto clickMonitor = countClicks();
    auto keyMonitor = input.addKeyDownMonitor([&](const KeyPress& k) {
        std::lock_guard lock(keysMutex);
        keys.push_back(k);
        keysCame.notify_all();
    });
    // Only a give-up against a hang: every wait below is for something that comes.
    constexpr double kHang = 120;

    TestWindow other(*connection_, {{0, 0}, {100, 100}}, 0x808080, "Other", kOtherPid);
    TestWindow own(*connection_, {{300, 300}, {100, 100}}, 0x808080, "Own", ::getpid());
    // The window under the pointer is looked up when the click is handled, so the pointer moves
    // on only once the clicks before have been counted; the click on our own window comes last,
    // with nothing after it.
    test::movePointer(*connection_, 50, 50);
    test::clickButton(*connection_, 1);
    test::clickButton(*connection_, 4); // a wheel step is no click
    test::clickButton(*connection_, 3);
    EXPECT_TRUE(loop.runUntil([&] { return clicks >= 2; }, kHang));
    loop.runFor(0.3);
    EXPECT_EQ(clicks, 2);
    clickMonitor.reset();
    test::clickButton(*connection_, 1);
    loop.runFor(0.3);
    EXPECT_EQ(clicks, 2);
    clickMonitor = countClicks();
    test::movePointer(*connection_, 350, 350);
    test::clickButton(*connection_, 1); // on our own window: left out
    loop.runFor(0.3);
    EXPECT_EQ(clicks, 2);
    clickMonitor.reset();

    // Keys typed into another window are watched, those typed into our own are not; the focus
    // moves to our window once the keys before have arrived.
    xcb_set_input_focus(connection_->get(), XCB_INPUT_FOCUS_POINTER_ROOT, other.id(),
                        XCB_CURRENT_TIME);
    test::pressKey(*connection_, 19 + 8, {37, 50}); // Ctrl+Shift+R
    test::pressKey(*connection_, 172 + 8);          // a media key: outside the labels' table
    test::pressKey(*connection_, 46 + 8);           // plain C
    {
        std::unique_lock lock(keysMutex);
        EXPECT_TRUE(keysCame.wait_for(lock, std::chrono::duration<double>(kHang),
                                      [&] { return keys.size() >= 2; }));
    }
    xcb_set_input_focus(connection_->get(), XCB_INPUT_FOCUS_POINTER_ROOT, own.id(),
                        XCB_CURRENT_TIME);
    test::pressKey(*connection_, 19 + 8, {37});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keyMonitor.reset();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].keyCode, 15);
    EXPECT_EQ(keys[0].flags, key_flags::control | key_flags::shift);
    EXPECT_EQ(keyStrokeLabel(keys[0].keyCode, keys[0].flags), "⌃⇧R");
    EXPECT_EQ(keys[1].keyCode, 8);
    EXPECT_EQ(keys[1].flags, 0u);
    EXPECT_FALSE(keyStrokeLabel(keys[1].keyCode, keys[1].flags)); // typing is no shortcut
}

} // namespace
} // namespace velmo
