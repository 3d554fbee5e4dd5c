#include "platform/x11/x11_screen_stream.h"

#include "model/velmo_error.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_frame_source.h"

#include <set>

namespace velmo::x11 {

X11ScreenStream::X11ScreenStream(std::string display,
                                 std::shared_ptr<pulse::PulseAudioSources> sound,
                                 CaptureFilter filter, StreamConfig config)
    : display_(std::move(display)), filter_(std::move(filter)), config_(std::move(config)),
      sound_(std::move(sound), config_) {}

X11ScreenStream::~X11ScreenStream() {
    stop();
}

void X11ScreenStream::addOutput(StreamOutput* output, StreamOutputType type) {
    if (!output) throw VelmoError("The capture stream refused an output.");
    outputs_[type] = output;
}

void X11ScreenStream::deliverFailure(const std::string& message) {
    std::lock_guard lock(deliveryMutex_);
    if (failed_) return;
    failed_ = true;
    std::set<StreamOutput*> told;
    for (auto [type, output] : outputs_)
        if (told.insert(output).second)
            output->streamFailed(std::make_exception_ptr(VelmoError(message)));
}

void X11ScreenStream::start() {
    FrameSource::Region region;
    region.display = display_;
    region.outWidth = config_.width;
    region.outHeight = config_.height;
    region.frameRate = config_.frameRate;
    if (filter_.kind == CaptureFilter::Kind::window) {
        region.window = filter_.id;
    } else if (outputs_.count(StreamOutputType::screen)) {
        Connection connection(display_);
        std::optional<Monitor> found;
        for (const auto& m : Desktop(connection).monitors())
            if (m.id == filter_.id) found = m;
        if (!found) throw VelmoError("Couldn't find that display.");
        region.rect = found->frame;
        region.composited = true;
        region.leftOut.pids.insert(filter_.excludedApplications.begin(),
                                   filter_.excludedApplications.end());
        region.leftOut.appIDs.insert(filter_.excludedAppIDs.begin(), filter_.excludedAppIDs.end());
        if (config_.sourceRect)
            region.rect = {{found->frame.origin.x + config_.sourceRect->origin.x,
                            found->frame.origin.y + config_.sourceRect->origin.y},
                           config_.sourceRect->size};
    }

    auto onError = [this](const std::string& message) { deliverFailure(message); };
    try {
        sound_.open(
            config_.capturesAudio && outputs_.count(StreamOutputType::systemAudio),
            config_.captureMicrophone && outputs_.count(StreamOutputType::microphone),
            [this](StreamOutputType type, const AudioSamples& samples) {
                std::lock_guard lock(deliveryMutex_);
                if (!failed_) outputs_.at(type)->audio(type, samples);
            },
            [this](StreamOutputType type, bool available) {
                std::lock_guard lock(deliveryMutex_);
                if (!failed_) outputs_.at(type)->inputChanged(type, available);
            },
            onError);
        auto screen = outputs_.find(StreamOutputType::screen);
        if (screen != outputs_.end()) {
            frames_ = std::make_unique<FrameSource>(
                region,
                [this, output = screen->second](GrabbedFrame&& grabbed) {
                    CapturedFrame frame;
                    frame.time = grabbed.time;
                    frame.status =
                        grabbed.image.isNull() ? FrameStatus::idle : FrameStatus::complete;
                    frame.image = std::move(grabbed.image);
                    frame.dirtyRects = std::move(grabbed.changed);
                    std::lock_guard lock(deliveryMutex_);
                    if (!failed_) output->screenFrame(frame);
                },
                onError);
            frames_->start();
        }
        sound_.start();
    } catch (...) {
        stop();
        throw;
    }
}

void X11ScreenStream::stop() {
    if (frames_) frames_->stop();
    sound_.stop();
    frames_.reset();
}

} // namespace velmo::x11
