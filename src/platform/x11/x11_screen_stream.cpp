#include "platform/x11/x11_screen_stream.h"

#include "model/velmo_error.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/pulse/pulse_capture.h"
#include "platform/pulse/pulse_context.h"
#include "platform/pulse/pulse_devices.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_frame_source.h"

#include <cstring>
#include <set>

namespace velmo::x11 {

X11ScreenStream::X11ScreenStream(std::string display,
                                 std::shared_ptr<pulse::PulseAudioSources> sound,
                                 CaptureFilter filter, StreamConfig config)
    : display_(std::move(display)), sound_(std::move(sound)), filter_(std::move(filter)),
      config_(std::move(config)) {}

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

    auto soundOutput = [this](StreamOutputType type) {
        return [this, type](const pulse::Chunk& chunk) {
            AudioSamples samples;
            samples.time = chunk.time;
            samples.sampleRate = chunk.sampleRate;
            samples.channels = chunk.channels;
            samples.type = SampleType::float32;
            samples.interleaved = true;
            samples.frames = chunk.frames;
            auto bytes = std::size_t(chunk.frames) * std::size_t(chunk.channels) * sizeof(float);
            samples.planes.emplace_back(bytes);
            std::memcpy(samples.planes[0].data(), chunk.samples, bytes);
            std::lock_guard lock(deliveryMutex_);
            if (!failed_) outputs_.at(type)->audio(type, samples);
        };
    };
    auto onError = [this](const std::string& message) { deliverFailure(message); };
    // A sound device that goes away ends nothing: its track is silent until it is back.
    auto onInput = [this](StreamOutputType type) {
        return [this, type](bool available) {
            std::lock_guard lock(deliveryMutex_);
            if (!failed_) outputs_.at(type)->inputChanged(type, available);
        };
    };

    try {
        bool system = config_.capturesAudio && outputs_.count(StreamOutputType::systemAudio);
        bool mic = config_.captureMicrophone && outputs_.count(StreamOutputType::microphone);
        if (system || mic) {
            if (!sound_) throw VelmoError(pulse::Context::kNotRunning);
            auto context = sound_->context();
            pulse::Devices devices(*context);
            if (system)
                soundCaptures_.push_back(std::make_unique<pulse::Capture>(
                    context, devices.defaultOutputMonitor(), config_.sampleRate,
                    config_.channelCount, soundOutput(StreamOutputType::systemAudio), onError));
            if (system)
                soundCaptures_.back()->setInputHandler(onInput(StreamOutputType::systemAudio));
            if (mic) {
                int channels = 1;
                bool exists = false;
                for (const auto& s : devices.sources())
                    if (s.name == config_.microphoneID) {
                        channels = s.channels;
                        exists = true;
                    }
                if (!exists)
                    throw VelmoError("No microphone found. Connect one, or turn the mic off.");
                soundCaptures_.push_back(std::make_unique<pulse::Capture>(
                    context, config_.microphoneID, config_.sampleRate, channels,
                    soundOutput(StreamOutputType::microphone), onError));
                soundCaptures_.back()->setInputHandler(onInput(StreamOutputType::microphone));
            }
        }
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
        for (auto& capture : soundCaptures_)
            capture->start();
    } catch (...) {
        stop();
        throw;
    }
}

void X11ScreenStream::stop() {
    if (frames_) frames_->stop();
    for (auto& capture : soundCaptures_)
        capture->stop();
    frames_.reset();
    soundCaptures_.clear();
}

} // namespace velmo::x11
