#pragma once

// One capture stream on Wayland: a portal screen cast read from PipeWire, cropped to the area and
// scaled to the stream's size, handed on at the frame rate (a tick without a new picture is an
// idle frame); sound as on X11, from the sound server.

#include "platform/clock.h"
#include "platform/screen_stream.h"
#include "platform/wayland/pointer_feed.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velmo {
class Settings;
}
namespace velmo::pulse {
class PulseAudioSources;
}

namespace velmo::wayland {

class PipeWireFrames;
class PortalScreenCast;
struct RawPicture;

class WaylandScreenStream final : public ScreenStream {
public:
    WaylandScreenStream(Settings& settings, std::shared_ptr<pulse::PulseAudioSources> sound,
                        std::shared_ptr<PointerFeed> pointer, CaptureFilter filter,
                        StreamConfig config, Rect display);
    ~WaylandScreenStream() override;

    void addOutput(StreamOutput* output, StreamOutputType type) override;
    void start() override;
    void stop() override;

private:
    void takePicture(const RawPicture& picture);
    void tickLoop();
    void fail(const std::string& message);

    Settings& settings_;
    std::shared_ptr<PointerFeed> pointer_;
    CaptureFilter filter_;
    StreamConfig config_;
    Rect display_; // points, global
    StreamOutput* screen_ = nullptr;
    std::unique_ptr<ScreenStream> sound_; // the sound server's part
    std::unique_ptr<PortalScreenCast> portal_;
    std::unique_ptr<PipeWireFrames> frames_;
    int streamX_ = 0, streamY_ = 0; // the shared monitor's place, desktop units

    std::thread ticker_;
    std::mutex delivery_; // one call into the screen output at a time
    std::mutex mutex_;    // guards everything below
    std::condition_variable wake_;
    bool stopping_ = false;
    bool failed_ = false;
    ImageBuffer latest_;
    HostTime latestTime_ = 0; // when PipeWire handed the picture over
    bool fresh_ = false;
    double pixelsPerPoint_ = 1;
};

} // namespace velmo::wayland
