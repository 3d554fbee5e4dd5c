#pragma once

// Cameras on Linux: V4L2 capture devices, read through libavdevice, and, when the setting
// velmo.camTestPattern is on, a generated test pattern that stands in for a camera (machines
// without one, such as CI). The test pattern then comes first and is the default camera.
// Sound for a camera-only take comes from the sound server.

#include "platform/capture/camera.h"
#include "platform/capture/camera_session.h"

#include <filesystem>
#include <memory>

namespace velmo {
class Settings;
}
namespace velmo::pulse {
class PulseAudioSources;
}

namespace velmo::v4l2 {

class V4l2Cameras final : public Cameras, public CameraCapture {
public:
    static constexpr const char* kTestPatternID = "test-pattern";
    static constexpr const char* kTestPatternSetting = "velmo.camTestPattern";

    V4l2Cameras(Settings& settings, std::shared_ptr<pulse::PulseAudioSources> sound,
                std::filesystem::path devices = "/dev");

    // Devices that capture video, by their stable /dev/v4l/by-id name where one exists.
    std::vector<CameraDevice> devices() override;
    std::unique_ptr<CameraSession> open(const CameraSettings& settings,
                                        CameraOutput* output) override;

private:
    Settings& settings_;
    std::shared_ptr<pulse::PulseAudioSources> sound_;
    std::filesystem::path dev_;
};

} // namespace velmo::v4l2
