#pragma once

#include "platform/capture/camera_session.h"

#include <atomic>
#include <memory>

namespace velmo::test {

// A camera whose pictures the test delivers itself, with the times it chooses, on any thread.
class HandCamera final : public CameraCapture {
public:
    explicit HandCamera(Size size) : size_(size) {}
    std::unique_ptr<CameraSession> open(const CameraSettings&, CameraOutput* to) override {
        output = to;
        return std::make_unique<Session>(size_);
    }
    std::atomic<CameraOutput*> output{nullptr};

private:
    struct Session final : CameraSession {
        explicit Session(Size s) : size_(s) {}
        int soundChannels() const override { return 0; }
        Size size() const override { return size_; }
        double frameRate() const override { return 30; }
        void stop() override {}
        Size size_;
    };
    Size size_;
};

} // namespace velmo::test
