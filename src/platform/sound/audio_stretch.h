#pragma once

// Plays interleaved float audio faster or slower keeping its pitch: a chain of tempo stages.
// One stretcher belongs to one thread at a time.

#include <memory>
#include <vector>

namespace velmo {

class AudioStretcher {
public:
    // Throws VelmoError when the stages cannot be set up.
    AudioStretcher(double rate, int sampleRate, int channels);
    ~AudioStretcher();
    AudioStretcher(const AudioStretcher&) = delete;
    AudioStretcher& operator=(const AudioStretcher&) = delete;

    // Feeds samples (nullptr/0 at the end) and appends whatever comes out to `out`. False when
    // the stages refused the samples.
    bool push(const float* data, int frames, std::vector<float>& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The chain of tempo factors, each within what one stretching stage accepts (0.5 to 100), whose
// product is `rate`. Empty for a rate of 1.
std::vector<double> tempoChain(double rate);

} // namespace velmo
