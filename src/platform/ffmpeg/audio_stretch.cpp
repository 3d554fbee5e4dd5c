#include "platform/audio_stretch.h"

#include "model/velmo_error.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>

namespace velmo {

struct AudioStretcher::Impl {
    Impl(double rate, int sampleRate, int channels) : channels_(channels) {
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
    ~Impl() { release(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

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

AudioStretcher::AudioStretcher(double rate, int sampleRate, int channels)
    : impl_(std::make_unique<Impl>(rate, sampleRate, channels)) {}

AudioStretcher::~AudioStretcher() = default;

bool AudioStretcher::push(const float* data, int frames, std::vector<float>& out) {
    return impl_->push(data, frames, out);
}

} // namespace velmo
