#include "platform/pulse/drift_compensator.h"

#include <algorithm>
#include <cmath>

namespace velmo::pulse {
namespace {

// Latency readings jitter by a few milliseconds: they are averaged over this long.
constexpr double kSmoothing = 0.5;
// For this long after a start the readings still settle; the time stamp follows them directly
// (by a fraction of a millisecond a chunk; as a rule before recording begins).
constexpr double kSettling = 1.0;
// ...and longer, up to this, while the smoothed offset is still above kSettled.
constexpr double kSettlingAtMost = 5.0;
constexpr double kSettled = 0.002;
// A proportional-integral controller on the offset: corrects it within about 20 s, critically
// damped, and learns a constant rate mismatch so that none of it stays behind.
constexpr double kProportional = 0.2;                           // 1/s
constexpr double kIntegral = kProportional * kProportional / 4; // 1/s²

} // namespace

DriftCompensator::DriftCompensator(int sampleRate, int channels)
    : rate_(sampleRate), channels_(channels), resampler_(sampleRate, channels) {}

DriftCompensator::Output DriftCompensator::push(const float* interleaved, int frames,
                                                HostTime measured) {
    if (!interleaved || frames <= 0) return {};
    double length = double(frames) / rate_;
    bool outlier = false;
    if (next_) {
        // Where the first input frame lands in the output: after what the resampler still holds.
        auto placed = *next_ + fromSeconds(resampler_.delay() / rate_);
        // One reading far off is noise (the server was slow to answer); only when they stay
        // off has sound really been lost or held up, and the track jumps.
        outlier = std::abs(measured - placed) > kResync;
        away_ = outlier ? away_ + length : 0;
        if (away_ >= kPersistent) next_.reset();
    }
    if (!next_) {
        next_ = measured - fromSeconds(resampler_.delay() / rate_);
        settled_ = 0;
        error_ = 0;
        away_ = 0;
        outlier = false;
    }
    auto placed = *next_ + fromSeconds(resampler_.delay() / rate_);
    double offset = toSeconds(measured - placed);
    if (outlier) {
        // Neither settled nor corrected on.
    } else if (settled_ < kSettling ||
               (std::abs(error_) > kSettled && settled_ < kSettlingAtMost)) {
        // Settle the start on the average reading instead of stretching toward a noisy one,
        // until the readings agree with it (a source's first readings can take seconds to).
        double step = offset * std::min(1.0, length / kSmoothing);
        *next_ += fromSeconds(step);
        error_ += (offset - step - error_) * std::min(1.0, length / kSmoothing);
        settled_ += length;
    } else {
        settled_ = kSettlingAtMost; // settled for good: from here on only the stretch corrects
        error_ += (offset - error_) * std::min(1.0, length / kSmoothing);
        integral_ = std::clamp(integral_ + kIntegral * error_ * length, -kMaxStretch, kMaxStretch);
    }
    stretch_ = std::clamp(kProportional * error_ + integral_, -kMaxStretch, kMaxStretch);
    out_.clear();
    resampler_.push(interleaved, frames, 1 + stretch_, out_);
    Output result{*next_, out_.data(), int(out_.size() / std::size_t(channels_))};
    *next_ += HostTime(result.frames) * kNanosPerSecond / rate_;
    return result;
}

} // namespace velmo::pulse
