#include "platform/pulse/stream_sound.h"

#include "model/velmo_error.h"
#include "platform/pulse/pulse_audio_sources.h"
#include "platform/pulse/pulse_capture.h"
#include "platform/pulse/pulse_context.h"
#include "platform/pulse/pulse_devices.h"
#include "platform/capture/stream_delivery.h"


namespace velmo::pulse {

StreamSound::StreamSound(std::shared_ptr<PulseAudioSources> sound, StreamConfig config)
    : sound_(std::move(sound)), config_(std::move(config)) {}

StreamSound::~StreamSound() {
    stop();
}

void StreamSound::open(StreamDelivery& to) {
    bool system = config_.capturesAudio && to.has(StreamOutputType::systemAudio);
    bool mic = config_.captureMicrophone && to.has(StreamOutputType::microphone);
    if (!system && !mic) return;
    if (!sound_) throw VelmoError(Context::kNotRunning);
    auto deliver = [&to](StreamOutputType type) {
        return [&to, type](const Chunk& chunk) { to.audio(type, toSamples(chunk)); };
    };
    // A sound device that goes away ends nothing: its track is silent until it is back.
    auto input = [&to](StreamOutputType type) {
        return [&to, type](bool available) { to.inputChanged(type, available); };
    };
    auto onError = [&to](const std::string& message) { to.fail(message); };
    auto context = sound_->context();
    Devices devices(*context);
    if (system) {
        auto output = devices.defaultOutput();
        captures_.push_back(std::make_unique<Capture>(
            context, output.monitor, config_.sampleRate, config_.channelCount,
            deliver(StreamOutputType::systemAudio), onError));
        // An output that plays nothing holds no sound made before the capture: its sound is
        // silence from the start, not from when the first of it comes.
        captures_.back()->setSilentFromStart(!output.playing);
        captures_.back()->setInputHandler(input(StreamOutputType::systemAudio));
        // The output's own sound only: when a microphone comes back as the default input, the
        // server would move every movable stream off the monitor that stood in for it.
        captures_.back()->setStaysOnSource(true);
    }
    if (mic) {
        // A chosen microphone that is not connected yet is recorded, in mono, once it is.
        int channels = 1;
        for (const auto& s : devices.sources())
            if (s.name == config_.microphoneID) channels = s.channels;
        captures_.push_back(
            std::make_unique<Capture>(context, config_.microphoneID, config_.sampleRate, channels,
                                      deliver(StreamOutputType::microphone), onError));
        captures_.back()->setInputHandler(input(StreamOutputType::microphone));
        // The chosen microphone only: when it goes, the server would move the stream to another
        // input, which the user did not choose to record. It is lost until it is back.
        captures_.back()->setStaysOnSource(true);
    }
}

void StreamSound::start() {
    for (auto& capture : captures_)
        capture->start();
}

void StreamSound::stop() {
    for (auto& capture : captures_)
        capture->stop();
    captures_.clear();
}

} // namespace velmo::pulse
