#pragma once

// One capture stream on Wayland: a portal screen cast of a monitor or of the window the desktop's
// dialog chose, read from PipeWire, cropped to the area and scaled to the stream's size; each
// picture handed on as it comes, at most at the frame rate, and a tick of the frame rate without
// one as an idle frame (a still screen); sound from the sound server.

#include "platform/capture/screen_stream.h"
#include "platform/capture/stream_delivery.h"
#include "platform/process/clock.h"
#include "platform/pulse/stream_sound.h"
#include "platform/wayland/picture_pacing.h"
#include "platform/wayland/pointer_feed.h"
#include "platform/wayland/portal_screen_cast.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmo {
class Settings;
}

namespace velmo::wayland {

class PipeWireFrames;
struct RawPicture;

// A window the desktop's dialog chose: its started portal session, waiting for the stream.
struct PortalChoice final : DesktopChoice {
    std::shared_ptr<PortalScreenCast> portal;
    PortalScreenCast::Started started;
    Rect frame; // points, at the origin
};

class WaylandScreenStream final : public ScreenStream {
public:
    // `shown`: the display's frame (global points), or the chosen window's at the origin.
    // `dialogParent`: the window the portal's dialog opens over (ScreenCapture::setDialogParent).
    WaylandScreenStream(Settings& settings, std::shared_ptr<pulse::PulseAudioSources> sound,
                        std::shared_ptr<PointerFeed> pointer, CaptureFilter filter,
                        StreamConfig config, Rect shown, std::string dialogParent);
    ~WaylandScreenStream() override;

    void addOutput(StreamOutput* output, StreamOutputType type) override;
    void start() override;
    void stop() override;
    void refresh() override;
    StreamProgress progress() const override;

private:
    void takePicture(const RawPicture& picture);
    void tickLoop();
    PortalScreenCast::Started startPortal();
    // Keeps how this cast went for the setup checks (WaylandScreenCapture::kResultSetting).
    void noteResult(const std::string& result);

    Settings& settings_;
    std::shared_ptr<PointerFeed> pointer_;
    CaptureFilter filter_;
    StreamConfig config_;
    Rect shown_; // points
    std::string dialogParent_;
    StreamDelivery delivery_; // outputs set before start
    pulse::StreamSound sound_;
    std::shared_ptr<PortalScreenCast> portal_;
    mutable std::mutex framesMutex_; // guards frames_ between start(), refresh() and stop()
    std::unique_ptr<PipeWireFrames> frames_;
    int streamX_ = 0, streamY_ = 0; // the shared monitor's place, desktop units

    std::thread ticker_; // idle frames
    std::mutex mutex_;   // guards everything below
    std::condition_variable wake_;
    bool stopping_ = false;
    PicturePacing pacing_;
    bool converting_ = false;              // a picture is on its way to the outputs
    bool handed_ = false;                  // a picture went on since the last tick
    std::optional<CapturedFrame> pending_; // the newest picture held back by the pacing
    bool pictured_ = false;                // a picture went on
    bool noted_ = false;                   // ...and that was kept
    // The picture's pixels per point of the take, and where it begins in the take (points): a
    // resized window's picture is fitted inside the stream's size.
    Point pixelsPerPoint_{1, 1};
    Point pointerOffset_{0, 0};
};

} // namespace velmo::wayland
