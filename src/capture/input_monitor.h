#pragma once

// The new-recording sheet's live check of the chosen devices: a microphone level meter and a
// camera preview, from devices opened only for this, apart from any recording. Named after the
// sheet's monitor; the global input of platform/capture/input_monitor.h is another thing.
//
// Threads: every member is used on the main thread; devices open on a worker, and a newer
// configure() or stop() makes the result of an older opening be thrown away. Camera pictures
// arrive on the camera's thread, are scaled there to the box they fill and wait in one slot
// for the main thread, with one hand-over posted at a time: a busy main thread finds the newest
// picture, never a queue of them.

#include "platform/capture/camera_session.h"
#include "platform/media/image_buffer.h"
#include "platform/process/main_loop.h"
#include "platform/sound/sound_meter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmo::setup {

// The meter's fill, 0 to 1. Changes are announced by this object alone, so only the meter
// redraws.
class MicLevel {
public:
    double value() const { return value_; }
    std::function<void(double)> onChange;
    void publish(double v);

private:
    double value_ = 0;
};

class InputMonitor {
public:
    struct Services {
        MainLoop& loop;
        SoundMeters& meters;
        CameraCapture& cameras;
        // Media permission (false: microphone, true: camera); never asks. Granted when absent.
        std::function<bool(bool video)> allowed;
    };

    explicit InputMonitor(Services services);
    ~InputMonitor();
    InputMonitor(const InputMonitor&) = delete;
    InputMonitor& operator=(const InputMonitor&) = delete;

    MicLevel& level() { return level_; }
    bool cameraRunning() const { return cameraRunning_; }
    std::function<void()> onCameraRunningChange;
    // The latest camera picture (null until one arrived); onPreview announces each new one.
    const ImageBuffer& preview() const { return preview_; }
    std::function<void()> onPreview;
    // The largest box, in pixels, the picture is shown filling: pictures are scaled to cover it
    // before they reach the main thread. Until set, they come as the camera gives them.
    void setPreviewSize(int width, int height);

    // Replaces whatever ran before.
    void configure(const std::optional<std::string>& micID, bool mic,
                   const std::optional<std::string>& cameraID, bool camera);
    // Ends monitoring; safe when nothing runs.
    void stop();

    // The meter's fill for a reading in decibels: -50 dB and below empty, 0 dB full.
    static double fill(double decibels);

private:
    struct Running;
    void sampleLevel();
    void setCameraRunning(bool running);

    Services services_;
    MicLevel level_;
    bool cameraRunning_ = false;
    ImageBuffer preview_;
    int previewWidth_ = 0, previewHeight_ = 0;
    std::shared_ptr<Running> running_;
    std::unique_ptr<Timer> timer_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo::setup
