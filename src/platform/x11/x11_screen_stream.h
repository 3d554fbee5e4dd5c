#pragma once

// One capture stream on X11: pictures of a display, an area of it or one window from a
// FrameSource, and system or microphone sound from the sound server. Deliveries reach the
// outputs one call at a time.

#include "platform/capture/screen_stream.h"
#include "platform/capture/stream_delivery.h"
#include "platform/pulse/stream_sound.h"

#include <atomic>
#include <memory>
#include <string>

namespace velmo::x11 {

class FrameSource;

class X11ScreenStream final : public ScreenStream {
public:
    X11ScreenStream(std::string display, std::shared_ptr<pulse::PulseAudioSources> sound,
                    CaptureFilter filter, StreamConfig config);
    ~X11ScreenStream() override;

    void addOutput(StreamOutput* output, StreamOutputType type) override;
    void start() override;
    void stop() override;
    StreamProgress progress() const override;

private:
    std::string display_;
    CaptureFilter filter_;
    StreamConfig config_;
    StreamDelivery delivery_; // outputs set before start
    pulse::StreamSound sound_;
    std::unique_ptr<FrameSource> frames_;
    std::atomic<bool> started_{false}; // the capture thread runs
};

} // namespace velmo::x11
