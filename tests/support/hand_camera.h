#pragma once

#include "platform/capture/camera_session.h"

#include <atomic>
#include <memory>

namespace velmo::test {

// A camera whose pictures (and sound, with `soundChannels`) the test delivers itself, with the
// times it chooses, on any thread.
class HandCamera final : public CameraCapture {
public:
    explicit HandCamera(Size size, int soundChannels = 0)
        : size_(size), soundChannels_(soundChannels) {}
    std::unique_ptr<CameraSession> open(const CameraSettings&, CameraOutput* to) override {
        output = to;
        return std::make_unique<Session>(size_, soundChannels_);
    }
    std::atomic<CameraOutput*> output{nullptr};

private:
    struct Session final : CameraSession {
        Session(Size s, int channels) : size_(s), channels_(channels) {}
        int soundChannels() const override { return channels_; }
        Size size() const override { return size_; }
        double frameRate() const override { return 30; }
        void stop() override {}
        Size size_;
        int channels_;
    };
    Size size_;
    int soundChannels_;
};

} // namespace velmo::test
