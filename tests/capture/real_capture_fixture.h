#pragma once

// A recorder wired to the real Linux backends, on a private Xvfb display and PulseAudio daemon
// that the fixture starts itself (skipped only when those programs are missing).

#include "capture/camera_recorder.h"
#include "capture/recorder.h"
#include "platform/capture/capture_backends.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_devices.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/files/settings.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_screen_capture.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/gnome_session.h"
#include "support/wayland_session.h"
#include "support/xvfb_server.h"

#include <exception>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace velmo::test {

class RealCapture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string skip;
        if (gnome_) {
            gnomeSession_ = GnomeSession::start(skip, *gnome_);
            if (!gnomeSession_) GTEST_SKIP() << skip;
        } else if (wayland_) {
            waylandSession_ = WaylandSession::start(skip, *wayland_);
            if (!waylandSession_) GTEST_SKIP() << skip;
        } else {
            xvfb_ = XvfbServer::start(display_, skip);
            if (!xvfb_) GTEST_SKIP() << skip;
        }
        pulse_ = PulseServer::start(skip);
        if (!pulse_) GTEST_SKIP() << skip;
        auto env = pulse_->env();
        if (gnome_ || wayland_) {
            auto desktop = gnome_ ? gnomeSession_->env() : waylandSession_->env();
            env.insert(env.end(), desktop.begin(), desktop.end());
        } else {
            env.push_back(xvfb_->envEntry());
        }
        env_ = std::make_unique<ScopedEnv>(env);
        settings_ = std::make_unique<Settings>(dir_ / "settings.json");
        settings_->set(v4l2::V4l2Cameras::kTestPatternSetting, true);
        std::filesystem::create_directories(dir_ / "dev");
        std::filesystem::create_directories(library());
        backends_ = CaptureBackends::make(loop_, *settings_);
        // No camera devices but the test pattern, whatever the machine has.
        auto sound = std::dynamic_pointer_cast<pulse::PulseAudioSources>(backends_.audio);
        auto cameras = std::make_shared<v4l2::V4l2Cameras>(*settings_, sound, dir_ / "dev");
        backends_.cameras = cameras;
        backends_.cameraCapture = cameras;
        if (xvfb_) x_ = std::make_unique<x11::Connection>(xvfb_->display());
        makeRecorder(*backends_.screen);
    }

    // A new recorder on the real backends, its screen captured through `screen`; `windowsGone`
    // as Recorder::Services has it.
    void makeRecorder(ScreenCapture& screen,
                      std::function<std::optional<HostTime>()> windowsGone = nullptr) {
        Recorder::Services services{
            loop_,
            Clock::monotonic(),
            *settings_,
            screen,
            *backends_.audio,
            *backends_.cameras,
            *backends_.input,
            power_,
            library(),
            CameraRecorder::factory(*backends_.cameraCapture, Clock::monotonic()),
            nullptr,
            nullptr};
        services.windowsGone = std::move(windowsGone);
        recorder_ = std::make_unique<Recorder>(std::move(services));
    }

    void TearDown() override { recorder_.reset(); }

    std::filesystem::path library() const { return dir_ / "library"; }

    // Runs a task on the loop to its end; its failure, if any.
    template <class T>
    std::exception_ptr run(Task<T> task, std::optional<T>* result = nullptr, double limit = 60) {
        bool done = false;
        std::exception_ptr error;
        spawn(
            [](Task<T> t, std::optional<T>* out) -> Task<void> {
                if constexpr (std::is_void_v<T>)
                    co_await t;
                else if (out)
                    out->emplace(co_await t);
                else
                    co_await t;
            }(std::move(task), result),
            [&](std::exception_ptr e) {
                error = e;
                done = true;
            });
        EXPECT_TRUE(loop_.runUntil([&] { return done; }, limit)) << "the task did not end";
        return error;
    }

    std::uint32_t firstDisplay() { return backends_.screen->content().displays.at(0).id; }

    TempDir dir_;
    XvfbServer::Options display_{1280, 720, 24}; // a fixture may change it before SetUp
    std::unique_ptr<XvfbServer> xvfb_;
    // A headless Wayland desktop instead of Xvfb; set before SetUp.
    std::optional<WaylandSession::Options> wayland_;
    std::unique_ptr<WaylandSession> waylandSession_;
    // A headless GNOME desktop instead; set before SetUp.
    std::optional<GnomeSession::Options> gnome_;
    std::unique_ptr<GnomeSession> gnomeSession_;
    std::unique_ptr<PulseServer> pulse_;
    std::unique_ptr<ScopedEnv> env_;
    EventLoop loop_{Clock::monotonic()};
    std::unique_ptr<Settings> settings_;
    CaptureBackends backends_;
    FakePower power_;
    std::unique_ptr<x11::Connection> x_;
    std::unique_ptr<Recorder> recorder_;
};

// The message of a failure, or "" for none.
inline std::string messageOf(std::exception_ptr e) {
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    }
    return "?";
}

} // namespace velmo::test
