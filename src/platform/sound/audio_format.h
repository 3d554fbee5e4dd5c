#pragma once

#include <cstdint>
#include <vector>

namespace velmo {

enum class SampleType { float32, int16 };

// Plain values, copied freely between threads.

// An interleaved PCM format, e.g. {48000, 2, float32} for mixing, {16000, 1, int16} for speech,
// {8000, 1, int16} for waveform peaks.
struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
    SampleType type = SampleType::float32;

    int bytesPerFrame() const { return channels * (type == SampleType::float32 ? 4 : 2); }
    bool operator==(const AudioFormat&) const = default;
};

// Interleaved samples of one AudioFormat; exactly one of the two vectors is used.
struct AudioChunk {
    double time = 0;                  // seconds from the start of the requested range
    std::int64_t frames = 0;          // sample frames held
    std::vector<float> floats;        // float32 formats
    std::vector<std::int16_t> shorts; // int16 formats
};

} // namespace velmo
