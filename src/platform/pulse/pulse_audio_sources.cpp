/*
 * Looks devices up afresh on each request, over one shared connection that is replaced once it is
 * no longer ready. A meter shares ownership of the connection it was opened on, so a replacement
 * leaves it running on the old one. Its capture adds up squares on the loop thread, and each
 * reading takes the sums and starts them over. The lookups and openMeter turn a VelmoError into an
 * empty answer.
 */
#include "platform/pulse/pulse_audio_sources.h"

#include "model/velmo_error.h"
#include "platform/pulse/pulse_capture.h"
#include "platform/pulse/pulse_context.h"
#include "platform/pulse/pulse_devices.h"

#include <cmath>

namespace velmo::pulse {

namespace {

AudioDevice toDevice(const Source& s) {
    return {s.name, s.description.empty() ? s.name : s.description, s.channels};
}

// Keeps the sum of squares per channel since the last reading.
class Meter final : public SoundMeter {
public:
    Meter(std::shared_ptr<Context> context, const AudioDevice& mic)
        : capture_(
              std::move(context), mic.id, 48000, mic.channels,
              [this](const Chunk& chunk) { add(chunk); }, nullptr) {
        capture_.start();
    }
    ~Meter() override { capture_.stop(); }

    double averagePowerDb() override {
        std::lock_guard lock(mutex_);
        double loudest = 0;
        for (double sum : sums_)
            loudest = std::max(loudest, frames_ ? sum / double(frames_) : 0);
        sums_.assign(sums_.size(), 0);
        frames_ = 0;
        // A steady amplitude of 0.1 has a mean square of 0.01 and reads -20 dB. The threshold
        // 1e-16 is itself -160 dB, so the floor joins the scale without a step; no frames since
        // the last reading also gives -160.
        return loudest > 1e-16 ? 10 * std::log10(loudest) : -160;
    }

private:
    void add(const Chunk& chunk) {
        std::lock_guard lock(mutex_);
        // Sized by the chunk, as Capture clamps the channel count to 1 to 8; sums already gathered
        // are kept.
        sums_.resize(std::size_t(chunk.channels), 0);
        for (int i = 0; i < chunk.frames; ++i)
            for (int c = 0; c < chunk.channels; ++c) {
                double v =
                    chunk.samples[std::size_t(i) * std::size_t(chunk.channels) + std::size_t(c)];
                sums_[std::size_t(c)] += v * v;
            }
        frames_ += chunk.frames;
    }

    std::mutex mutex_; // guards sums_ and frames_
    std::vector<double> sums_;
    std::int64_t frames_ = 0;
    // Declared last: the handler uses the members above, so they must be built before it and
    // outlive it.
    Capture capture_;
};

} // namespace

PulseAudioSources::PulseAudioSources() = default;
PulseAudioSources::~PulseAudioSources() = default;

std::shared_ptr<Context> PulseAudioSources::context() {
    std::lock_guard lock(mutex_);
    // If connecting throws, context_ is unchanged and the next call tries again.
    if (!context_ || !context_->ready()) context_ = std::make_shared<Context>();
    return context_;
}

std::vector<AudioDevice> PulseAudioSources::inputs() {
    std::vector<AudioDevice> out;
    try {
        Devices devices(*context());
        for (const auto& s : devices.microphones())
            out.push_back(toDevice(s));
    } catch (const VelmoError&) {
    }
    return out;
}

std::optional<AudioDevice> PulseAudioSources::defaultInput() {
    try {
        Devices devices(*context());
        if (auto s = devices.defaultMicrophone()) return toDevice(*s);
    } catch (const VelmoError&) {
    }
    return std::nullopt;
}

} // namespace velmo::pulse

namespace velmo::pulse {

std::unique_ptr<SoundMeter> PulseAudioSources::openMeter(const std::optional<std::string>& micID) {
    try {
        std::optional<AudioDevice> mic;
        if (micID)
            for (const auto& d : inputs())
                if (d.id == *micID) mic = d;
        // An ID no longer listed falls back to the default microphone.
        if (!mic) mic = defaultInput();
        if (!mic) return nullptr;
        return std::make_unique<Meter>(context(), *mic);
    } catch (const VelmoError&) {
        return nullptr;
    }
}

} // namespace velmo::pulse
