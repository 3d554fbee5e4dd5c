#include "platform/audio_mixdown.h"

#include "model/velmo_error.h"
#include "platform/audio_reader.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace velmo {

namespace {

// Stretches interleaved float audio in time keeping its pitch: a chain of atempo filters.
class Stretcher {
public:
    Stretcher(double rate, int sampleRate, int channels) : channels_(channels) {
        graph_ = avfilter_graph_alloc();
        if (!graph_) throw VelmoError("Couldn't prepare the sound of a speed change.");
        AVChannelLayout layout;
        av_channel_layout_default(&layout, channels);
        char layoutName[64] = {};
        av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
        av_channel_layout_uninit(&layout);
        const std::string args = "sample_rate=" + std::to_string(sampleRate) +
                                 ":sample_fmt=flt:time_base=1/" + std::to_string(sampleRate) +
                                 ":channel_layout=" + layoutName;
        bool ok = avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in",
                                               args.c_str(), nullptr, graph_) >= 0;
        ok = ok && avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out",
                                                nullptr, nullptr, graph_) >= 0;
        const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
        ok = ok && av_opt_set_int_list(sink_, "sample_fmts", formats, AV_SAMPLE_FMT_NONE,
                                       AV_OPT_SEARCH_CHILDREN) >= 0;
        AVFilterContext* last = source_;
        int n = 0;
        for (double factor : tempoChain(rate)) {
            if (!ok) break;
            AVFilterContext* stage = nullptr;
            const std::string name = "tempo" + std::to_string(n++);
            const std::string tempo = "tempo=" + std::to_string(factor);
            ok = avfilter_graph_create_filter(&stage, avfilter_get_by_name("atempo"), name.c_str(),
                                              tempo.c_str(), nullptr, graph_) >= 0 &&
                 avfilter_link(last, 0, stage, 0) >= 0;
            last = stage;
        }
        ok = ok && avfilter_link(last, 0, sink_, 0) >= 0 &&
             avfilter_graph_config(graph_, nullptr) >= 0;
        frame_ = av_frame_alloc();
        if (!ok || !frame_) {
            release();
            throw VelmoError("Couldn't prepare the sound of a speed change.");
        }
        sampleRate_ = sampleRate;
    }
    ~Stretcher() { release(); }
    Stretcher(const Stretcher&) = delete;
    Stretcher& operator=(const Stretcher&) = delete;

    // Feeds samples (nullptr/0 at the end) and appends whatever comes out to `out`. False when
    // the filter refused the samples.
    bool push(const float* data, int frames, std::vector<float>& out) {
        bool ok = true;
        if (data && frames > 0) {
            AVFrame* in = av_frame_alloc();
            if (!in) return false;
            in->format = AV_SAMPLE_FMT_FLT;
            in->sample_rate = sampleRate_;
            av_channel_layout_default(&in->ch_layout, channels_);
            in->nb_samples = frames;
            in->pts = fed_;
            fed_ += frames;
            ok = av_frame_get_buffer(in, 0) >= 0;
            if (ok) {
                std::memcpy(in->data[0], data, std::size_t(frames) * channels_ * sizeof(float));
                ok = av_buffersrc_add_frame(source_, in) >= 0;
            }
            av_frame_free(&in);
        } else {
            ok = av_buffersrc_add_frame(source_, nullptr) >= 0;
        }
        while (av_buffersink_get_frame(sink_, frame_) >= 0) {
            const auto* p = reinterpret_cast<const float*>(frame_->data[0]);
            out.insert(out.end(), p, p + std::size_t(frame_->nb_samples) * channels_);
            av_frame_unref(frame_);
        }
        return ok;
    }

private:
    void release() {
        if (frame_) av_frame_free(&frame_);
        if (graph_) avfilter_graph_free(&graph_);
    }

    int channels_;
    int sampleRate_ = 48000;
    std::int64_t fed_ = 0;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* frame_ = nullptr;
};

// The samples of one segment from a given output frame on: exactly `total` frames, padded with
// silence when the source ends early (or cannot be read) and trimmed when it gives more.
class SegmentStream {
public:
    SegmentStream(const AudioMixdown::Segment& s, std::int64_t skip, int sampleRate, int channels)
        : channels_(channels), total_(s.length - skip) {
        const double rate = s.length > 0 ? s.sourceLength / (double(s.length) / sampleRate) : 1.0;
        const double into = s.length > 0 ? double(skip) / double(s.length) * s.sourceLength : 0.0;
        AudioReader::Options options;
        options.format = {sampleRate, channels, SampleType::float32};
        options.trackIds = {s.trackId};
        options.start = s.sourceStart + into;
        options.length = std::max(s.sourceLength - into, 0.0);
        try {
            reader_ = std::make_unique<AudioReader>(s.file, options);
        } catch (const VelmoError&) {
            reader_.reset(); // unreadable source: silence
        }
        if (reader_ && !tempoChain(rate).empty())
            stretcher_ = std::make_unique<Stretcher>(rate, sampleRate, channels);
    }

    // Adds `frames` frames to `mix`, each scaled by gains[i].
    void mixInto(float* mix, int frames, const std::vector<float>& gains) {
        const std::size_t need = std::size_t(frames) * channels_;
        while (pending_.size() - used_ < need && !ended_)
            pull();
        for (int i = 0; i < frames; ++i) {
            if (produced_ >= total_) break;
            const std::size_t at = used_ + std::size_t(i) * channels_;
            if (at + channels_ > pending_.size()) break;
            for (int c = 0; c < channels_; ++c)
                mix[std::size_t(i) * channels_ + c] += pending_[at + c] * gains[std::size_t(i)];
        }
        used_ = std::min(pending_.size(), used_ + need);
        produced_ += frames;
        if (used_ > (1u << 16)) {
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(used_));
            used_ = 0;
        }
    }

private:
    void pull() {
        if (!reader_) {
            ended_ = true;
            return;
        }
        std::optional<AudioChunk> chunk;
        try {
            chunk = reader_->read();
        } catch (const VelmoError&) {
            chunk.reset(); // a damaged source ends here
        }
        if (!chunk) {
            if (stretcher_) (void)stretcher_->push(nullptr, 0, pending_);
            ended_ = true;
            return;
        }
        if (stretcher_) {
            if (!stretcher_->push(chunk->floats.data(), int(chunk->frames), pending_))
                ended_ = true;
        } else
            pending_.insert(pending_.end(), chunk->floats.begin(),
                            chunk->floats.begin() + std::ptrdiff_t(chunk->frames * channels_));
    }

    int channels_;
    std::int64_t total_;
    std::int64_t produced_ = 0;
    std::unique_ptr<AudioReader> reader_;
    std::unique_ptr<Stretcher> stretcher_;
    std::vector<float> pending_;
    std::size_t used_ = 0;
    bool ended_ = false;
};

struct LaneState {
    AudioMixdown::Lane lane;
    std::size_t next = 0; // first segment that may still play
    std::size_t streamFor = SIZE_MAX;
    std::unique_ptr<SegmentStream> stream;
};

} // namespace

struct AudioMixdown::Impl {
    std::vector<LaneState> lanes;
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t position = 0;
    int sampleRate = 48000;
    int channels = 2;
    int chunkFrames = 4096;
};

AudioMixdown::AudioMixdown(std::vector<Lane> lanes, std::int64_t start, std::int64_t length,
                           int sampleRate, int channels, int chunkFrames)
    : impl_(std::make_unique<Impl>()) {
    for (Lane& l : lanes) {
        LaneState s;
        s.lane = std::move(l);
        impl_->lanes.push_back(std::move(s));
    }
    impl_->start = start;
    impl_->length = std::max<std::int64_t>(length, 0);
    impl_->sampleRate = sampleRate;
    impl_->channels = channels;
    impl_->chunkFrames = std::max(chunkFrames, 1);
}

AudioMixdown::~AudioMixdown() = default;

AudioFormat AudioMixdown::format() const {
    return {impl_->sampleRate, impl_->channels, SampleType::float32};
}

std::optional<AudioChunk> AudioMixdown::read() {
    Impl& m = *impl_;
    if (m.position >= m.length) return std::nullopt;
    const auto frames = int(std::min<std::int64_t>(m.chunkFrames, m.length - m.position));
    AudioChunk chunk;
    chunk.time = double(m.position) / m.sampleRate;
    chunk.frames = frames;
    chunk.floats.assign(std::size_t(frames) * m.channels, 0.0f);
    const std::int64_t from = m.start + m.position, to = from + frames;
    std::vector<float> gains;
    for (LaneState& lane : m.lanes) {
        const auto& segments = lane.lane.segments;
        while (lane.next < segments.size() &&
               segments[lane.next].start + segments[lane.next].length <= from)
            ++lane.next;
        for (std::size_t i = lane.next; i < segments.size() && segments[i].start < to; ++i) {
            const Segment& s = segments[i];
            const std::int64_t a = std::max(s.start, from), b = std::min(s.start + s.length, to);
            if (b <= a) continue;
            if (lane.streamFor != i) {
                lane.stream =
                    std::make_unique<SegmentStream>(s, a - s.start, m.sampleRate, m.channels);
                lane.streamFor = i;
            }
            gains.resize(std::size_t(b - a));
            for (std::int64_t f = a; f < b; ++f)
                gains[std::size_t(f - a)] = float(lane.lane.volume.at(double(f) / m.sampleRate));
            lane.stream->mixInto(chunk.floats.data() + std::size_t(a - from) * m.channels,
                                 int(b - a), gains);
        }
    }
    m.position += frames;
    return chunk;
}

} // namespace velmo
