#pragma once

// Reads pictures from a camera through libavdevice (video4linux2) or from a generated test
// pattern (libavfilter's testsrc2, paced to real time), decodes them and converts them to BGRA
// on a thread of its own.

#include "platform/capture/camera_session.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace velmo::v4l2 {

class CameraReader {
public:
    struct Source {
        std::string device; // a V4L2 device path, or empty for the test pattern
        int width = 1280;
        int height = 720;
        int frameRate = 30;
    };
    using FrameHandler = std::function<void(const CameraFrame&)>;

    // Opens the device. Throws VelmoError ("The camera is busy." when another program holds it).
    CameraReader(const Source& source, FrameHandler onFrame);
    ~CameraReader(); // stops
    CameraReader(const CameraReader&) = delete;
    CameraReader& operator=(const CameraReader&) = delete;

    Size size() const { return {double(width_), double(height_)}; }
    double frameRate() const { return frameRate_; }
    void start();
    void stop();

    // When a picture was taken: the device's own time stamp (V4L2 stamps buffers on
    // CLOCK_MONOTONIC as the sensor delivers them), unless it is missing or cannot be a time of
    // that clock (a driver stamping another clock, or copying what a producer wrote), in which
    // case the moment the picture was read.
    static HostTime frameTime(std::optional<HostTime> device, HostTime readAt);

private:
    void run();

    struct Av;
    std::unique_ptr<Av> av_;
    FrameHandler onFrame_;
    bool paced_ = false; // a generated source runs as fast as it is read
    int width_ = 0;
    int height_ = 0;
    double frameRate_ = 30;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace velmo::v4l2
