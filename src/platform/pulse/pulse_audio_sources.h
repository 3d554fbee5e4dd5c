#pragma once

// The sound server's microphones as the recording engine lists them, and level meters on them.

#include "platform/sound/audio_source.h"
#include "platform/sound/sound_meter.h"

#include <memory>
#include <mutex>

namespace velmo::pulse {

class Context;

class PulseAudioSources final : public AudioSources, public SoundMeters {
public:
    PulseAudioSources();
    ~PulseAudioSources() override;

    // Both answer empty when the sound server cannot be reached: recordings without sound
    // still work, and the capture stream reports the missing server when sound is asked for.
    std::vector<AudioDevice> inputs() override;
    std::optional<AudioDevice> defaultInput() override;

    std::unique_ptr<SoundMeter> openMeter(const std::optional<std::string>& micID) override;

    // The connection, made again when the server went away. Throws VelmoError.
    std::shared_ptr<Context> context();

private:
    std::mutex mutex_; // guards context_
    std::shared_ptr<Context> context_;
};

} // namespace velmo::pulse
