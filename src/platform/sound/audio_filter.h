#pragma once

#include "model/string_table.h"

#include <memory>
#include <string>
#include <vector>

namespace velmo {

// Runs interleaved float audio through a chain of FFmpeg audio filters, such as
// "highpass=f=90,acompressor". The chain text is built by our own code, never taken from outside.
// Sample rate and channel count stay as they come in. One filter belongs to one thread at a time.
class AudioFilter {
public:
    // Throws VelmoError with `failure` when the chain cannot be set up.
    AudioFilter(const std::string& chain, int sampleRate, int channels,
                const std::string& failure = textKey("Couldn't process the audio."));
    ~AudioFilter();
    AudioFilter(const AudioFilter&) = delete;
    AudioFilter& operator=(const AudioFilter&) = delete;

    // Feeds `frames` frames and appends whatever the chain gives back to `out`. False when the
    // chain refused the samples.
    bool push(const float* data, int frames, std::vector<float>& out);
    // Ends the input and appends what the chain still holds. False on a chain error.
    bool finish(std::vector<float>& out);

    int sampleRate() const;
    int channels() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
