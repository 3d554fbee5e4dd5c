/*
 * Supplies recorder tests with a Recorder whose surroundings the test steers through plain fields,
 * such as permissions, camera errors and free space. The callbacks read those fields when called,
 * so changes made during a take still count. A take goes through prepare(), which delivers the
 * first frame, and then begin(); record() does both. Failures and state changes are collected in
 * order for the test to inspect.
 */
#pragma once

// A recorder on fake backends and a fake clock: every timer, sleep and countdown runs at once
// and exactly, and screen frames are delivered by hand.

#include "capture/camera_recording.h"
#include "capture/recorder.h"
#include "model/take_lock.h"
#include "platform/fake/event_loop.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_devices.h"
#include "platform/fake/fake_screen_capture.h"
#include "support/exception_message.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace velmo::test {

// Answers from public fields that a test sets, and notes the calls it receives instead of
// recording anything.
class FakeCamera final : public CameraRecording {
public:
    explicit FakeCamera(const Clock& clock) : clock_(clock) {}
    void arm() override { armed = clock_.now(); }
    void pause() override { paused = true; }
    void resume() override { paused = false; }
    bool hasPicture() const override { return picture; }
    double last() const override { return lastValue; }
    std::optional<HostTime> first() const override { return firstFrame; }
    ImageBuffer latestPicture() const override { return latest; }
    // Counts calls, so a test can tell a repeated stop from a single one. The result is the same
    // value first() gives, empty unless the test set it.
    std::optional<HostTime> stop() override {
        ++stops;
        return firstFrame;
    }

    bool picture = true;
    std::optional<HostTime> armed;
    std::optional<HostTime> firstFrame;
    bool paused = false;
    double lastValue = 0;
    int stops = 0;
    ImageBuffer latest;

private:
    // Held by reference, so the clock must outlive the camera.
    const Clock& clock_;
};

class RecorderTest : public ::testing::Test {
public:
    RecorderTest() {
        screen.contentValue.displays[0].frame = {{0, 0}, {160, 100}};
        recorder = std::make_unique<Recorder>(Recorder::Services{
            loop, clock, settings, screen, audio, cameras, input, power, dir / "library",
            [this](const CameraRequest& request) -> std::unique_ptr<CameraRecording> {
                // A set error is thrown before the request is noted, so cameraRequests holds just
                // the requests that got a camera.
                if (cameraError) std::rethrow_exception(cameraError);
                cameraRequests.push_back(request);
                auto cam = std::make_unique<FakeCamera>(clock);
                // Copied when the camera is made: a later change to cameraPicture affects the next
                // camera, not this one.
                cam->picture = cameraPicture;
                // The recorder takes ownership below; this plain pointer is valid only as long as
                // the recorder keeps the camera.
                camera = cam.get();
                return cam;
            },
            [this](bool video) { return video ? cameraAllowed : micAllowed; }, nullptr, 0,
            [this](const std::filesystem::path&) { return freeBytes; }});
        recorder->onFailure = [this](std::exception_ptr e) { failures.push_back(e); };
        recorder->onStateChange = [this] { states.push_back(recorder->state()); };
    }

    static RecordOptions displayOptions(bool countdown = false) {
        RecordOptions o;
        o.source = RecordOptions::Source::display(1);
        o.countdown = countdown;
        return o;
    }

    // Runs a task on the loop to its end.
    template <class T> T run(Task<T> task) {
        // Optional, so T needs no default constructor; into() fills it when the task completes.
        std::optional<T> out;
        bool done = false;
        std::exception_ptr error;
        // The callback writes to locals of this call, so the loop has to run until done before
        // they go out of scope.
        spawn(into(std::move(task), out), [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return done; }));
        // Rethrown here, after the loop has returned, so the test can catch the task's error as if
        // it had called a plain function.
        if (error) std::rethrow_exception(error);
        return std::move(*out);
    }
    void run(Task<void> task) {
        bool done = false;
        std::exception_ptr error;
        spawn(std::move(task), [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return done; }));
        if (error) std::rethrow_exception(error);
    }
    template <class T> static Task<void> into(Task<T> task, std::optional<T>& out) {
        // The coroutine owns the moved task but holds just a reference to out, which must
        // therefore outlive it.
        out.emplace(co_await std::move(task));
    }

    // prepare() with a first frame delivered as soon as the stream runs.
    void prepare(RecordOptions options = displayOptions(),
                 Recorder::MissingDisplay missing = Recorder::MissingDisplay::fail) {
        bool done = false;
        std::exception_ptr error;
        spawn(recorder->prepare(options, missing), [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        int before = screen.streamsMade();
        // Counting streams tells this call's stream from one left by an earlier take. A prepare()
        // that ends early, for example refused for lack of space, also ends the wait.
        loop.runUntil([&] { return done || (screen.streamsMade() > before && streamStarted()); });
        // After an early end there may be no stream to deliver to.
        if (!done) deliverFrame();
        EXPECT_TRUE(loop.runUntil([&] { return done; }));
        if (error) std::rethrow_exception(error);
    }
    bool streamStarted() const {
        // Null before a stream has been made.
        auto* s = screen.lastStream();
        return s && s->started();
    }
    void record(RecordOptions options = displayOptions()) {
        prepare(options);
        run(recorder->begin());
        // ASSERT_TRUE returns from this helper alone; the calling test carries on after a failure
        // here.
        ASSERT_TRUE(recorder->state().is(Recorder::State::Kind::recording));
    }
    void deliverFrame(std::vector<Rect> dirty = {}) {
        // The frame is stamped with the fake time, so two frames without a wait() between them can
        // carry the same stamp.
        screen.lastStream()->deliverFrame(clock.now(), FrameStatus::complete, std::move(dirty));
    }
    // Moves the fake time on, firing timers on the way.
    void wait(double seconds) { loop.runFor(seconds); }

    std::vector<std::filesystem::path> takeFolders() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        // With an error code, a library folder that does not exist yet gives an empty list instead
        // of an exception.
        for (const auto& e : std::filesystem::directory_iterator(dir / "library", ec))
            out.push_back(e.path());
        return out;
    }

    TempDir dir;
    FakeClock clock;
    // Built on the clock, which is declared before it for that reason; screen depends on it in the
    // same way.
    EventLoop loop{clock};
    Settings settings{dir / "settings.json"};
    FakeScreenCapture screen{clock};
    FakeAudioSources audio;
    FakeCameras cameras;
    FakeInputMonitor input;
    FakePower power;
    bool micAllowed = true;
    bool cameraAllowed = true;
    bool cameraPicture = true;
    // Null lets cameras start; otherwise each camera request throws it.
    std::exception_ptr cameraError;
    // The newest camera made, null until the recorder asks for one.
    FakeCamera* camera = nullptr;
    std::vector<CameraRequest> cameraRequests;
    std::vector<std::exception_ptr> failures;
    std::optional<std::int64_t> freeBytes; // the disk's free space; none: the system can't say
    std::vector<Recorder::State> states;
    // Declared last and so destroyed first, while the loop, clock and fakes handed to it still
    // exist.
    std::unique_ptr<Recorder> recorder;
};

} // namespace velmo::test
