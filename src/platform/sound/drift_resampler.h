#pragma once

// Stretches interleaved float audio by a ratio close to 1 that may change from one push to the
// next, without clicks: how a sound device's sample count is kept in step with the host clock.
// One resampler belongs to one thread at a time.

#include <memory>
#include <vector>

namespace velmo {

class DriftResampler {
public:
    // Throws VelmoError when the resampler cannot be set up.
    DriftResampler(int sampleRate, int channels);
    ~DriftResampler();
    DriftResampler(const DriftResampler&) = delete;
    DriftResampler& operator=(const DriftResampler&) = delete;

    // Appends what `frames` input frames become at `ratio` output frames per input frame
    // (1.001 adds one frame in a thousand). Fractions of a frame carry over to later pushes.
    void push(const float* data, int frames, double ratio, std::vector<float>& out);
    // Input held back inside the resampler, in frames: it comes out with the next pushes.
    double delay() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
