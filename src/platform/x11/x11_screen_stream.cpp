/*
 * Turns a capture filter and its settings into a running stream. start() resolves the filter to a
 * window or a rectangle of the root, then opens the sound, runs the frame source and starts the
 * sound; pictures and failures go from the source's callbacks into the delivery object that the
 * sound is opened with too. Outputs must be added before start(), because it picks its work by
 * which output types are present.
 */
#include "platform/x11/x11_screen_stream.h"

#include "model/velmo_error.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_frame_source.h"

namespace velmo::x11 {

X11ScreenStream::X11ScreenStream(std::string display,
                                 std::shared_ptr<pulse::PulseAudioSources> sound,
                                 CaptureFilter filter, StreamConfig config)
    : display_(std::move(display)), filter_(std::move(filter)), config_(std::move(config)),
      sound_(std::move(sound), config_) {}

// The source's callbacks hold `this`, so it is stopped before the members they use are destroyed.
X11ScreenStream::~X11ScreenStream() {
    stop();
}

void X11ScreenStream::addOutput(StreamOutput* output, StreamOutputType type) {
    delivery_.add(output, type);
}

void X11ScreenStream::start() {
    FrameSource::Region region;
    region.display = display_;
    region.outWidth = config_.width;
    region.outHeight = config_.height;
    region.frameRate = config_.frameRate;
    if (filter_.kind == CaptureFilter::Kind::window) {
        // The window's ID is enough here; no monitor is looked up.
        region.window = filter_.id;
    } else if (delivery_.has(StreamOutputType::screen)) {
        // This connection serves only the lookup and closes at the end of the block. A display
        // stream without a picture output skips it, and so doesn't fail over a missing monitor.
        Connection connection(display_);
        std::optional<Monitor> found;
        for (const auto& m : Desktop(connection).monitors())
            if (m.id == filter_.id) found = m;
        if (!found) throw VelmoError("Couldn't find that display.");
        region.rect = found->frame;
        region.monitor = found;
        region.composited = true;
        region.leftOut.pids.insert(filter_.excludedApplications.begin(),
                                   filter_.excludedApplications.end());
        region.leftOut.appIDs.insert(filter_.excludedAppIDs.begin(), filter_.excludedAppIDs.end());
        // sourceRect counts from the monitor's corner, the region from the root's: on a monitor at
        // x = 1920, a source x of 100 becomes 2020. The size is taken as given, not clipped to the
        // monitor.
        if (config_.sourceRect)
            region.rect = {{found->frame.origin.x + config_.sourceRect->origin.x,
                            found->frame.origin.y + config_.sourceRect->origin.y},
                           config_.sourceRect->size};
    }

    try {
        sound_.open(delivery_);
        if (delivery_.has(StreamOutputType::screen)) {
            frames_ = std::make_unique<FrameSource>(
                region,
                [this](GrabbedFrame&& grabbed) {
                    CapturedFrame frame;
                    frame.time = grabbed.time;
                    // Judged before the image is moved out below. A grab without an image is still
                    // delivered, as an idle frame with its time.
                    frame.status =
                        grabbed.image.isNull() ? FrameStatus::idle : FrameStatus::complete;
                    frame.image = std::move(grabbed.image);
                    frame.dirtyRects = std::move(grabbed.changed);
                    frame.shown = grabbed.shown;
                    delivery_.screenFrame(frame);
                },
                [this](const std::string& message) { delivery_.fail(message); });
            frames_->start();
        }
        sound_.start();
        started_ = true;
    } catch (...) {
        // Any step above may have thrown, so stop() has to cope with a source that was never made.
        stop();
        throw;
    }
}

void X11ScreenStream::stop() {
    // The source is stopped before it is destroyed, and a repeated call finds it null.
    if (frames_) frames_->stop();
    sound_.stop();
    frames_.reset();
}

StreamProgress X11ScreenStream::progress() const {
    // Once its thread runs, the server's picture is read at every tick: only a busy machine
    // delays it.
    if (delivery_.ended()) return StreamProgress::stopped;
    // The delivery's end is asked first because started_ stays true once set.
    return started_ ? StreamProgress::reading : StreamProgress::connecting;
}

} // namespace velmo::x11
