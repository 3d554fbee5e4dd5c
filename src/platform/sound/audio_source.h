#pragma once

// Sound inputs: the microphones the sound server offers and the sample buffers that capture
// streams deliver (microphone and system sound).

#include "platform/sound/audio_format.h"
#include "platform/process/clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// One buffer of captured sound. Interleaved buffers use planes[0]; planar ones one plane per
// channel. Samples are float32 or int16 as `type` says; anything else is not delivered.
struct AudioSamples {
    HostTime time = 0; // host-clock time of the first frame
    int sampleRate = 48000;
    int channels = 0;
    SampleType type = SampleType::float32;
    bool interleaved = true;
    int frames = 0;
    std::vector<std::vector<std::uint8_t>> planes;
};

struct AudioDevice {
    std::string id;   // stable identifier (the sound server's source name)
    std::string name; // shown to the user
    int channels = 1; // channels of its current format
};

// Device discovery. Any thread.
class AudioSources {
public:
    virtual ~AudioSources() = default;
    virtual std::vector<AudioDevice> inputs() = 0;
    virtual std::optional<AudioDevice> defaultInput() = 0;
};

} // namespace velmo
