#include "model/json.h"
#include "model/key_stroke_label.h"
#include "platform/media/media_probe.h"
#include "recorder_fixture.h"

#include <chrono>
#include <thread>

namespace velmo::test {
namespace {

using Kind = Recorder::State::Kind;

CursorImage cursorImage(int w, int h, std::uint8_t shade, Point hot = {1, 1}) {
    CursorImage c;
    c.image = ImageBuffer::make(w, h, [&](std::uint8_t* data, int stride) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = data + y * stride + x * 4;
                // The sum wraps at 256: shade 200 at x = 7, y = 15 gives 305, stored as 49. Two
                // images of one size with different shades therefore differ in every pixel, which
                // the shape test relies on.
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(shade + x * y);
                p[3] = 255;
            }
    });
    c.size = {static_cast<double>(w), static_cast<double>(h)};
    c.hotSpot = hot;
    return c;
}

// Waits (in real time) for the checkpoint writer's thread; gives up only against a hang.
std::optional<Recording> checkpoint(const std::filesystem::path& folder, double duration) {
    // 24,000 tries with 5 ms of sleep each: at least two minutes before giving up.
    for (int i = 0; i < 24'000; ++i) {
        try {
            auto r = json::decode<Recording>(readFile(folder / "progress.json"));
            // An older checkpoint can still be in place, so only the awaited duration counts:
            // while waiting for 3.0, a file that says 1.0 is passed over. A read or decode that
            // throws also just means another try.
            if (std::abs(r.duration - duration) < 1e-6) return r;
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

TEST_F(RecorderTest, CursorSamplesAreNormalisedAndStopWhilePaused) {
    screen.contentValue.windows[0].frame = {{100, 100}, {200, 100}};
    RecordOptions o = displayOptions();
    o.source = RecordOptions::Source::window(7);
    record(o);
    EXPECT_EQ(recorder->captureFrame(), (Rect{{100, 100}, {200, 100}}));
    // In the window's own terms: (150 - 100) / 200 = 0.25 across and (175 - 100) / 100 = 0.75
    // down.
    input.pointer = {150, 175};
    wait(0.5);
    auto samples = recorder->snapshot(0).cursor;
    // 60 samples a second, so half a second gives 30.
    ASSERT_EQ(samples.size(), 30u);
    EXPECT_DOUBLE_EQ(samples[0].x, 0.25);
    EXPECT_DOUBLE_EQ(samples[0].y, 0.75);
    input.pointer = {60, 90}; // outside the window: kept, not clamped
    wait(0.1);
    // (60 - 100) / 200 = -0.2: a position left of the window stays negative.
    EXPECT_LT(recorder->snapshot(0).cursor.back().x, 0);
    recorder->pause();
    // Counted after the pause has taken effect, so that neither the click nor the two seconds that
    // follow may add anything.
    auto before = recorder->snapshot(0).cursor.size();
    input.click();
    wait(2);
    EXPECT_EQ(recorder->snapshot(0).cursor.size(), before);
    EXPECT_TRUE(recorder->snapshot(0).clicks.empty());
}

TEST_F(RecorderTest, ClicksOnTheFrameEdges) {
    record();
    struct Case {
        Point at;
        bool recorded;
    };
    // The frame is 160 × 100 points from (0, 0), y downwards: pixel rows 0 to 99 and columns 0
    // to 159, the top row included.
    const Case cases[] = {{{80, 50}, true},   {{0, 50}, true},  {{80, 100}, false},
                          {{160, 50}, false}, {{80, 0}, true},  {{-1, 50}, false},
                          {{80, 101}, false}, {{80, -1}, false}};
    for (const auto& c : cases) {
        input.pointer = c.at;
        // Each case is measured against the count just before its own click, so one wrong case
        // doesn't upset the next.
        auto count = recorder->snapshot(0).clicks.size();
        input.click();
        EXPECT_EQ(recorder->snapshot(0).clicks.size(), count + (c.recorded ? 1 : 0))
            << c.at.x << "," << c.at.y;
    }
    // The last click kept is the one at (80, 0), since the three cases after it are refused.
    // Reordering the cases changes what is expected here.
    auto last = recorder->snapshot(0).clicks.back();
    EXPECT_DOUBLE_EQ(last.x, 0.5);
    EXPECT_DOUBLE_EQ(last.y, 0.0);
}

TEST_F(RecorderTest, CursorShapesAreWrittenOncePerShape) {
    auto arrow = cursorImage(16, 16, 10);
    auto beam = cursorImage(8, 16, 200, {4, 8});
    auto resizeA = cursorImage(16, 16, 50, {8, 8});
    auto resizeB = cursorImage(16, 16, 90, {8, 8}); // same size and hot spot, other pixels
    input.cursor = arrow;
    record();
    auto folder = *recorder->folder();
    wait(0.2);
    input.cursor = beam;
    wait(0.2);
    input.cursor = arrow;
    wait(0.2);
    input.cursor = resizeA;
    wait(0.2);
    input.cursor = resizeB;
    wait(0.2);
    auto r = recorder->snapshot(0);
    // A sample carries a shape number only where the shape changes. Going back to the arrow gives
    // 0 again instead of a new number, while resizeB gets its own because the pixels are compared
    // too.
    std::vector<int> seen;
    for (const auto& s : r.cursor)
        if (s.s) seen.push_back(*s.s);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0, 2, 3}));
    EXPECT_FALSE(r.cursor[1].s);
    ASSERT_EQ(r.cursorShapes->size(), 4u);
    // The hot spot (4, 8) comes first, then the size, 8 × 16.
    EXPECT_EQ((*r.cursorShapes)[1], (CursorShape{"cursors/1.png", 4, 8, 8, 16}));
    for (int n = 0; n < 4; ++n)
        EXPECT_TRUE(std::filesystem::exists(folder / ("cursors/" + std::to_string(n) + ".png")));
}

TEST_F(RecorderTest, OnlyLabelledKeyPressesAreKept) {
    settings.set("velmo.keys", true);
    record();
    ASSERT_TRUE(input.monitoringKeys());
    wait(1);
    input.press({1, key_flags::command | key_flags::shift}); // ⇧⌘S
    input.press({0, 0});                                     // a plain "A": typing, never kept
    input.press({0, key_flags::shift});
    // The loop runs on before the keys are read, yet the press must keep the time it was made, 1.0
    // s.
    loop.runFor(0.01);
    auto keys = *recorder->snapshot(0).keystrokes;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].label, "⇧⌘S");
    EXPECT_NEAR(keys[0].t, 1.0, 1e-9);
    run(recorder->discard(false));
    EXPECT_FALSE(input.monitoringKeys());

    // Without the setting, or without access to the keyboard, nothing watches the keys.
    for (bool setting : {false, true}) {
        // Each pass lacks exactly one condition: first the setting is off with the keyboard
        // available, then the setting is on without it.
        settings.set("velmo.keys", setting);
        input.keyboard = !setting;
        record();
        EXPECT_FALSE(input.monitoringKeys());
        EXPECT_TRUE(input.monitoringMouse());
        run(recorder->discard(false));
    }
}

TEST_F(RecorderTest, CheckpointsEverySecondOfRecordedTime) {
    record();
    auto folder = *recorder->folder();
    input.pointer = {80, 50};
    wait(0.9);
    EXPECT_FALSE(std::filesystem::exists(folder / "progress.json"));
    wait(0.2);
    // The clock stands at 1.1 s by now, but the checkpoint is the one made at 1.0 s.
    ASSERT_TRUE(checkpoint(folder, 1.0));
    recorder->pause();
    wait(3); // a pause does not count
    recorder->resume();
    wait(2);
    // 1.1 s before the pause and 2 s after it make 3.1 s recorded, so the latest checkpoint is at
    // 3.0 s.
    auto last = checkpoint(folder, 3.0);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->cursorRendered.value_or(false));
    EXPECT_EQ(last->pointSize, (Size{160, 100}));
    EXPECT_EQ(last->pixelSize, (Size{160, 100}));
    // The tolerance is a little over one sampling interval, 1/60 s or about 0.017 s.
    EXPECT_NEAR(last->cursor.back().t, 3.0, 0.02);
}

TEST_F(RecorderTest, StopSavesTheTake) {
    input.cursor = cursorImage(16, 16, 10);
    record();
    auto folder = *recorder->folder();
    input.pointer = {80, 50};
    wait(3);
    input.click();
    wait(3);
    recorder->pause();
    wait(2);
    recorder->resume();
    wait(0.5);
    deliverFrame({{{0, 0}, {160, 100}}});
    wait(2);
    auto project = run(recorder->stop(Style{}));
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_EQ(power.active(), 0);
    EXPECT_EQ(project->folder(), folder);
    // 3 + 3 + 0.5 + 2 s; the 2 s of pause are left out.
    EXPECT_NEAR(project->recording.duration, 8.5, 1e-6);
    EXPECT_EQ(project->recording.clicks.size(), 1u);
    EXPECT_FALSE(project->edit().zooms.empty()); // the first edit zooms on the click
    EXPECT_FALSE(project->recording.hasCamera);
    EXPECT_FALSE(recorder->cameraLost());
    EXPECT_TRUE(std::filesystem::exists(folder / "screen.mov"));
    EXPECT_TRUE(std::filesystem::exists(folder / "project.json"));
    EXPECT_TRUE(std::filesystem::exists(folder / "cursors/0.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "progress.json"));
    EXPECT_FALSE(TakeLock::isHeld(folder));
    auto saved = Project::load(folder);
    // What was written to disk must decode to the same recording that stop() handed back.
    EXPECT_EQ(saved->recording, project->recording);
    auto info = probeMedia(folder / "screen.mov");
    EXPECT_NEAR(info.duration, 8.5, 0.1);
    // A progress.json written just before the stop never comes back.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(std::filesystem::exists(folder / "progress.json"));
}

TEST_F(RecorderTest, CameraOffsetAndLostCamera) {
    RecordOptions o = displayOptions();
    o.camera = true;
    o.cameraID = "fake-camera";
    record(o);
    ASSERT_TRUE(camera);
    EXPECT_EQ(cameraRequests.at(0).deviceID, std::optional<std::string>("fake-camera"));
    EXPECT_EQ(cameraRequests.at(0).file.filename(), "camera.mov");
    EXPECT_FALSE(cameraRequests.at(0).micID);
    // The offset is the time from arming the camera to its first frame, here 0.35 s.
    camera->firstFrame = *camera->armed + fromSeconds(0.35);
    wait(1);
    auto project = run(recorder->stop(Style{}));
    EXPECT_TRUE(project->recording.hasCamera);
    EXPECT_NEAR(project->recording.cameraOffset, 0.35, 1e-9);
    EXPECT_FALSE(recorder->cameraLost());

    // No first frame is set for this second take, so it must end without a camera and with the
    // offset back at 0, untouched by the take before.
    record(o); // this camera writes nothing
    wait(1);
    project = run(recorder->stop(Style{}));
    EXPECT_FALSE(project->recording.hasCamera);
    EXPECT_EQ(project->recording.cameraOffset, 0);
    EXPECT_TRUE(recorder->cameraLost());
}

TEST_F(RecorderTest, CameraOnlyTakeWithoutVideo) {
    RecordOptions o;
    o.source = RecordOptions::Source::camera();
    o.mic = true;
    prepare(o);
    ASSERT_EQ(cameraRequests.size(), 1u);
    // With the camera as the source, its file is the main movie, and the microphone is requested
    // along with it. Both are already asked for in prepare(), before begin().
    EXPECT_EQ(cameraRequests[0].file.filename(), "screen.mov");
    EXPECT_EQ(cameraRequests[0].micID, std::optional<std::string>(""));
    EXPECT_EQ(recorder->audioTracks(), std::vector<std::string>{"mic"});
    run(recorder->begin());
    camera->lastValue = 1.6;
    wait(0.5);
    // In a camera-only take the elapsed time follows the camera's own value, 1.6 s, not the 0.5 s
    // waited.
    EXPECT_DOUBLE_EQ(recorder->clock().elapsed(), 1.6);
    auto folder = *recorder->folder();
    try {
        run(recorder->stop(Style{}));
        // Reached only if stop() doesn't throw.
        ADD_FAILURE();
    } catch (const VelmoError& e) {
        EXPECT_EQ(e.message(), "The camera didn't record any video.");
    }
    // A failed stop still ends the take: the recorder is idle again and the folder is left on
    // disk. The failure shows in the error, not in cameraLost().
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(std::filesystem::exists(folder));
    EXPECT_FALSE(recorder->cameraLost());
}

} // namespace
} // namespace velmo::test
