/*
 * Changes the speed of audio by turning a rate into a chain of FFmpeg atempo filters and running
 * the samples through an AudioFilter.
 */
#include "platform/sound/audio_stretch.h"

#include "model/string_table.h"
#include "platform/sound/audio_filter.h"

#include <fmt/format.h>
#include <string>

namespace velmo {

namespace {

// Factors of 1.5 and 1.25 would give "atempo=tempo=1.5,atempo=tempo=1.25"; no factors give an
// empty chain, which AudioFilter passes through unchanged.
std::string tempoStages(double rate) {
    std::string chain;
    for (double factor : tempoChain(rate))
        chain += (chain.empty() ? "" : ",") + fmt::format("atempo=tempo={}", factor);
    return chain;
}

} // namespace

struct AudioStretcher::Impl {
    Impl(double rate, int sampleRate, int channels)
        : filter(tempoStages(rate), sampleRate, channels,
                 textKey("Couldn't prepare the sound of a speed change.")) {}
    AudioFilter filter;
};

AudioStretcher::AudioStretcher(double rate, int sampleRate, int channels)
    : impl_(std::make_unique<Impl>(rate, sampleRate, channels)) {}

AudioStretcher::~AudioStretcher() = default;

// Null data or no frames ends the stream and flushes it.
bool AudioStretcher::push(const float* data, int frames, std::vector<float>& out) {
    return data && frames > 0 ? impl_->filter.push(data, frames, out) : impl_->filter.finish(out);
}

} // namespace velmo
