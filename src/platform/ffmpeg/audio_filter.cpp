/*
 * Runs interleaved float audio through an FFmpeg filter graph described by a text chain. The
 * constructor links a source, the parsed chain and a sink, and throws VelmoError with the caller's
 * message when a step fails. push() then feeds samples in and appends whatever the sink has ready
 * to the caller's vector, while finish() marks the end of input so that samples the filters still
 * hold come out. Output can lag behind input, so a push may succeed and add nothing.
 */
#include "platform/sound/audio_filter.h"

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

namespace velmo {

struct AudioFilter::Impl {
    int sampleRate = 48000;
    int channels = 2;
    // Sample frames pushed so far. The source's time base is one over the sample rate, so this is
    // also the next frame's time stamp.
    std::int64_t fed = 0;
    AVFilterGraph* graph = nullptr;
    // Source and sink belong to the graph and are freed with it.
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* frame = nullptr;

    ~Impl() {
        if (frame) av_frame_free(&frame);
        if (graph) avfilter_graph_free(&graph);
    }

    // Appends every frame the sink has ready. EAGAIN (more input needed) and EOF (after finish)
    // are the normal ways to stop; any other code is a failure.
    bool drain(std::vector<float>& out) {
        int r;
        while ((r = av_buffersink_get_frame(sink, frame)) >= 0) {
            const auto* p = reinterpret_cast<const float*>(frame->data[0]);
            // nb_samples counts per channel, so 1024 stereo samples append 2048 floats.
            out.insert(out.end(), p, p + std::size_t(frame->nb_samples) * channels);
            av_frame_unref(frame);
        }
        return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
    }
};

AudioFilter::AudioFilter(const std::string& chain, int sampleRate, int channels,
                         const std::string& failure)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.sampleRate = sampleRate;
    m.channels = channels;
    m.graph = avfilter_graph_alloc();
    m.frame = av_frame_alloc();
    // impl_ is already built here, so a throw still runs ~Impl and frees what was allocated.
    if (!m.graph || !m.frame || sampleRate <= 0 || channels <= 0) throw VelmoError(failure);
    // The filters run on the calling thread: callers already spread work over threads.
    m.graph->nb_threads = 1;

    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    char layoutName[64] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof layoutName);
    av_channel_layout_uninit(&layout);
    const std::string args = "sample_rate=" + std::to_string(sampleRate) +
                             ":sample_fmt=flt:time_base=1/" + std::to_string(sampleRate) +
                             ":channel_layout=" + layoutName;
    bool ok = avfilter_graph_create_filter(&m.source, avfilter_get_by_name("abuffer"), "in",
                                           args.c_str(), nullptr, m.graph) >= 0;
    ok = ok && avfilter_graph_create_filter(&m.sink, avfilter_get_by_name("abuffersink"), "out",
                                            nullptr, nullptr, m.graph) >= 0;
    // Pinning the sink to packed float at the input's rate and layout makes FFmpeg convert
    // whatever the chain ends with. drain() relies on this when it reads data[0] as interleaved
    // floats.
    const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
    ok = ok && av_opt_set_int_list(m.sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE,
                                   AV_OPT_SEARCH_CHILDREN) >= 0;
    const int rates[] = {sampleRate, -1};
    ok = ok && av_opt_set_int_list(m.sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN) >= 0;
    ok = ok && av_opt_set(m.sink, "ch_layouts", layoutName, AV_OPT_SEARCH_CHILDREN) >= 0;
    if (ok) {
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        ok = outputs && inputs;
        if (ok) {
            // The names are seen from the chain's side: "outputs" is the source's open end, which
            // feeds the chain's input. They need av_strdup because avfilter_inout_free frees them.
            outputs->name = av_strdup("in");
            outputs->filter_ctx = m.source;
            outputs->pad_idx = 0;
            outputs->next = nullptr;
            inputs->name = av_strdup("out");
            inputs->filter_ctx = m.sink;
            inputs->pad_idx = 0;
            inputs->next = nullptr;
            const std::string text = chain.empty() ? "anull" : chain;
            ok = avfilter_graph_parse_ptr(m.graph, text.c_str(), &inputs, &outputs, nullptr) >= 0 &&
                 avfilter_graph_config(m.graph, nullptr) >= 0;
        }
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
    }
    if (!ok) throw VelmoError(failure);
}

AudioFilter::~AudioFilter() = default;

int AudioFilter::sampleRate() const {
    return impl_->sampleRate;
}
int AudioFilter::channels() const {
    return impl_->channels;
}

bool AudioFilter::push(const float* data, int frames, std::vector<float>& out) {
    Impl& m = *impl_;
    // An empty push only collects waiting output; it does not end the stream as finish() does.
    if (!data || frames <= 0) return m.drain(out);
    AVFrame* in = av_frame_alloc();
    if (!in) return false;
    in->format = AV_SAMPLE_FMT_FLT;
    in->sample_rate = m.sampleRate;
    av_channel_layout_default(&in->ch_layout, m.channels);
    in->nb_samples = frames;
    in->pts = m.fed;
    m.fed += frames;
    bool ok = av_frame_get_buffer(in, 0) >= 0;
    if (ok) {
        std::memcpy(in->data[0], data, std::size_t(frames) * m.channels * sizeof(float));
        // On success the source takes over the frame's buffer, and av_frame_free below releases
        // just the empty shell; on failure it releases both.
        ok = av_buffersrc_add_frame(m.source, in) >= 0;
    }
    av_frame_free(&in);
    // Draining comes first so that finished output is delivered even when feeding failed.
    return m.drain(out) && ok;
}

bool AudioFilter::finish(std::vector<float>& out) {
    Impl& m = *impl_;
    const bool ok = av_buffersrc_add_frame(m.source, nullptr) >= 0;
    return m.drain(out) && ok;
}

} // namespace velmo
