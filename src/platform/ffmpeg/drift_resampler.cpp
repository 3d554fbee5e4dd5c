/*
 * Stretches or shrinks interleaved float sound by small amounts through swresample, whose input
 * and output have the same nominal rate. Each push turns its ratio into a whole number of frames
 * to add or drop, carries the remainder to the next push and appends the result to the caller's
 * vector. swresample holds some sound back between pushes, which delay() reports.
 */
#include "platform/sound/drift_resampler.h"

#include "model/velmo_error.h"
#include "platform/ffmpeg/av_handles.h"

#include <cmath>

extern "C" {
#include <libavutil/opt.h>
}

namespace velmo {

struct DriftResampler::Impl {
    ffmpeg::Swr swr;
    int rate = 48000;
    int channels = 1;
    double carry = 0; // the fraction of a frame not yet added or removed
};

DriftResampler::DriftResampler(int sampleRate, int channels) : impl_(std::make_unique<Impl>()) {
    impl_->rate = sampleRate;
    impl_->channels = channels;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_FLT, sampleRate, &layout,
                                 AV_SAMPLE_FMT_FLT, sampleRate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    impl_->swr.reset(raw);
    if (rc < 0 || !raw) throw VelmoError("Couldn't prepare the sound recording.");
    // Resample from the start, so the first compensation does not rebuild the chain mid-stream.
    av_opt_set_int(raw, "flags", SWR_FLAG_RESAMPLE, 0);
    if (swr_init(raw) < 0) throw VelmoError("Couldn't prepare the sound recording.");
}

DriftResampler::~DriftResampler() = default;

void DriftResampler::push(const float* data, int frames, double ratio, std::vector<float>& out) {
    if (!data || frames <= 0) return;
    auto* swr = impl_->swr.get();
    // With ratio 1.001 and 480 frames, want is 0.48: delta is 0 and 0.48 is carried. The next push
    // wants 0.96, so delta is 1, carry is -0.04 and distance is 481.
    double want = (ratio - 1) * frames + impl_->carry;
    int delta = int(std::lround(want));
    impl_->carry = want - delta;
    // Spread the change over this push's output, then return to the plain rate.
    int distance = frames + delta;
    if (distance > 0) swr_set_compensation(swr, delta, distance);
    int capacity = swr_get_out_samples(swr, frames) + std::abs(delta) + 16;
    if (capacity <= 0) return;
    auto at = out.size();
    out.resize(at + std::size_t(capacity) * std::size_t(impl_->channels));
    uint8_t* outData[1] = {reinterpret_cast<uint8_t*>(out.data() + at)};
    const uint8_t* inData[1] = {reinterpret_cast<const uint8_t*>(data)};
    int n = swr_convert(swr, outData, capacity, inData, frames);
    // Cuts off the room that wasn't filled; when the conversion fails, n is negative and the
    // vector gets its old length back.
    out.resize(at + std::size_t(std::max(n, 0)) * std::size_t(impl_->channels));
}

double DriftResampler::delay() const {
    // swr_get_delay answers in microseconds here: 500 of them at 48000 Hz make 24 frames.
    return double(swr_get_delay(impl_->swr.get(), 1'000'000)) * impl_->rate / 1'000'000;
}

} // namespace velmo
