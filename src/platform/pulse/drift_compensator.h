#pragma once

// Keeps a sound device's samples in step with the host clock. The device's clock runs a little
// fast or slow against CLOCK_MONOTONIC; instead of cutting or padding the sound when the two
// have drifted apart, its samples are stretched by a slowly adapting ratio, so the track stays
// gapless and its running sample count follows the host clock. One thread at a time.

#include "platform/process/clock.h"
#include "platform/sound/drift_resampler.h"

#include <optional>
#include <vector>

namespace velmo::pulse {

class DriftCompensator {
public:
    // An offset larger than this, kept up for kPersistent seconds of sound, is a dropout, not
    // drift: the track jumps to the new time. Shorter, it is a reading gone wrong and ignored.
    static constexpr HostTime kResync = kNanosPerSecond / 10;
    static constexpr double kPersistent = 0.2;
    // The largest stretch applied, as a fraction of the sample rate.
    static constexpr double kMaxStretch = 0.005;

    DriftCompensator(int sampleRate, int channels);

    struct Output {
        HostTime time = 0;              // host-clock time of the first frame
        const float* samples = nullptr; // interleaved; valid until the next call
        int frames = 0;
    };
    // `measured`: the host-clock time at which the device captured the first input frame, as
    // far as its latency reading tells. The output continues the previous output seamlessly
    // unless the two have drifted more than kResync apart.
    Output push(const float* interleaved, int frames, HostTime measured);
    // The next push starts afresh at its measured time (after a hole in the device's data).
    void restart() { next_.reset(); }

    // Measured minus placed time of the last input, smoothed: what is still to be corrected.
    double offsetSeconds() const { return error_; }
    // The current stretch (output frames per input frame, minus 1).
    double stretch() const { return stretch_; }

private:
    int rate_;
    int channels_;
    DriftResampler resampler_;
    std::vector<float> out_;
    std::optional<HostTime> next_; // host-clock time of the next output frame
    double settled_ = 0;           // seconds of input since the last (re)start
    double away_ = 0;              // seconds of input in a row read more than kResync off
    double error_ = 0;             // smoothed offset, seconds
    double integral_ = 0;          // the controller's memory of the device's rate
    double stretch_ = 0;
};

} // namespace velmo::pulse
