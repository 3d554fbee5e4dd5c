#include "platform/ffmpeg/audio_encoder.h"

#include "model/velmo_error.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace velmo::ffmpeg {
namespace {

constexpr const char* kEncodeFailure = textKey("The sound couldn't be encoded.");

// Capture time stamps run on continuously with the sample count (the sound is stretched to follow
// the host clock), so anything beyond rounding is a real gap or overlap: a chunk dropped while
// the writer was busy is padded exactly, and the sound stays in step with the picture.
constexpr double kJitter = 0.002;
// A gap longer than this is a broken time stamp, not silence to fill.
constexpr double kMaxGap = 3600;

[[noreturn]] void unsupported(const AudioTrackSettings& s) {
    throw VelmoError("The sound settings (%1 Hz, %2 channels) can't be encoded.",
                     {std::to_string(s.sampleRate), std::to_string(s.channels)});
}

} // namespace

AudioEncoder::AudioEncoder(AVFormatContext* muxer, const AudioTrackSettings& settings,
                           bool globalHeader)
    : settings_(settings) {
    if (settings.sampleRate < 8000 || settings.sampleRate > 96000 || settings.channels < 1 ||
        settings.channels > 8)
        unsupported(settings);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) throw VelmoError("The AAC encoder isn't installed.");
    ctx_.reset(avcodec_alloc_context3(codec));
    if (!ctx_) unsupported(settings);
    AVCodecContext* c = ctx_.get();
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->sample_rate = settings.sampleRate;
    av_channel_layout_default(&c->ch_layout, settings.channels);
    c->bit_rate = settings.bitRate;
    c->time_base = {1, settings.sampleRate};
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder's default search ("twoloop") lets short bursts overshoot the signal by a third,
    // past full scale in some music, whatever its level; the plainer search keeps to the signal.
    av_opt_set(c->priv_data, "aac_coder", "fast", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) unsupported(settings);
    stream_ = avformat_new_stream(muxer, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, c) < 0)
        unsupported(settings);
    stream_->time_base = c->time_base;
    pending_.resize(std::size_t(settings.channels));
}

void AudioEncoder::push(const float* interleaved, int frames) {
    const int n = settings_.channels;
    for (int ch = 0; ch < n; ++ch) {
        auto& plane = pending_[std::size_t(ch)];
        std::size_t old = plane.size();
        plane.resize(old + std::size_t(frames), 0.0f);
        if (interleaved)
            for (int i = 0; i < frames; ++i)
                plane[old + std::size_t(i)] = interleaved[std::size_t(i) * n + ch];
    }
    position_ += frames;
}

void AudioEncoder::encode(const float* interleaved, int frames, double seconds,
                          const Write& write) {
    if (frames <= 0 || !std::isfinite(seconds)) return;
    const double rate = settings_.sampleRate;
    int64_t at = std::llround(seconds * rate);
    int64_t gap = at - position_;
    // The first samples go exactly where their time says; later ones only move for real gaps.
    const bool first = position_ == 0;
    if (gap != 0 && (first || std::abs(double(gap)) > kJitter * rate)) {
        if (gap > kMaxGap * rate) return;
        if (gap > 0) {
            // Fill in pieces so a long gap never needs one large allocation.
            while (gap > 0) {
                int piece = int(std::min<int64_t>(gap, ctx_->frame_size));
                push(nullptr, piece);
                gap -= piece;
                drain(false, write);
            }
        } else {
            int64_t skip = std::min<int64_t>(-gap, frames);
            interleaved += skip * settings_.channels;
            frames -= int(skip);
        }
    }
    if (frames > 0) push(interleaved, frames);
    drain(false, write);
}

void AudioEncoder::drain(bool all, const Write& write) {
    const int size = ctx_->frame_size > 0 ? ctx_->frame_size : 1024;
    std::size_t offset = 0;
    std::size_t available = pending_[0].size();
    while (available - offset >= std::size_t(size) || (all && available > offset)) {
        int n = int(std::min<std::size_t>(std::size_t(size), available - offset));
        av_frame_unref(frame_.get());
        frame_->format = ctx_->sample_fmt;
        frame_->nb_samples = n;
        frame_->sample_rate = ctx_->sample_rate;
        if (av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout) < 0 ||
            av_frame_get_buffer(frame_.get(), 0) < 0)
            throw VelmoError("There isn't enough memory to encode the sound.");
        for (int ch = 0; ch < settings_.channels; ++ch)
            std::copy_n(pending_[std::size_t(ch)].data() + offset, n,
                        reinterpret_cast<float*>(frame_->extended_data[ch]));
        frame_->pts = encoded_;
        encoded_ += n;
        offset += std::size_t(n);
        send(frame_.get(), write);
    }
    if (offset > 0)
        for (auto& plane : pending_)
            plane.erase(plane.begin(), plane.begin() + std::ptrdiff_t(offset));
}

void AudioEncoder::send(AVFrame* frame, const Write& write) {
    int rc = avcodec_send_frame(ctx_.get(), frame);
    if (rc < 0) throwLogged(kEncodeFailure, rc);
    for (;;) {
        rc = avcodec_receive_packet(ctx_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throwLogged(kEncodeFailure, rc);
        packet_->stream_index = stream_->index;
        av_packet_rescale_ts(packet_.get(), ctx_->time_base, stream_->time_base);
        write(packet_.get());
        av_packet_unref(packet_.get());
    }
}

void AudioEncoder::finish(const Write& write) {
    drain(true, write);
    send(nullptr, write);
}

} // namespace velmo::ffmpeg
