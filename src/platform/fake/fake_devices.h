#pragma once

// Device lists, input and power for tests and the developer recording mode.

#include "platform/sound/audio_source.h"
#include "platform/capture/camera.h"
#include "platform/capture/input_monitor.h"
#include "platform/desktop/power.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

class FakeAudioSources final : public AudioSources {
public:
    std::vector<AudioDevice> devices{{"fake-mic", "Fake microphone", 2}};
    std::vector<AudioDevice> inputs() override { return devices; }
    std::optional<AudioDevice> defaultInput() override {
        if (devices.empty()) return std::nullopt;
        return devices.front();
    }
};

class FakeCameras final : public Cameras {
public:
    std::vector<CameraDevice> list{{"fake-camera", "Fake camera"}};
    std::vector<CameraDevice> devices() override { return list; }
};

// Pointer and cursor are set by the test; click() and press() deliver events as the backend
// would (press() on the calling thread, standing in for the input thread).
class FakeInputMonitor final : public InputMonitor {
public:
    Point pointer;
    std::optional<CursorImage> cursor;
    bool keyboard = true;

    Point pointerLocation() override { return pointer; }
    std::optional<CursorImage> currentCursor() override { return cursor; }
    bool keyboardAllowed() override { return keyboard; }
    std::unique_ptr<EventMonitor> addMouseDownMonitor(std::function<void()> handler) override;
    std::unique_ptr<EventMonitor>
    addKeyDownMonitor(std::function<void(const KeyPress&)> handler) override;

    void click();
    void press(KeyPress key);
    bool monitoringMouse() const { return mouse_ != nullptr; }
    bool monitoringKeys() const { return keys_ != nullptr; }

private:
    class Token;
    std::shared_ptr<std::function<void()>> mouse_;
    std::shared_ptr<std::function<void(const KeyPress&)>> keys_;
};

class FakePower final : public Power {
public:
    std::unique_ptr<PowerActivity> begin(const std::string& reason) override;
    int active() const { return *active_; }
    std::string lastReason;

private:
    std::shared_ptr<std::atomic<int>> active_ = std::make_shared<std::atomic<int>>(0);
};

} // namespace velmo
