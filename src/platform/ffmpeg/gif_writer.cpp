#include "platform/media/gif_writer.h"

#include "model/velmo_error.h"
#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/descriptor_output.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <string>

namespace velmo {

using namespace ffmpeg;

namespace {

// One palette per frame: each frame gets the 256 colours that suit it best.
constexpr const char* kPaletteChain =
    "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1";

struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct InOutDeleter {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};

} // namespace

struct GifWriter::Impl {
    int fd = -1;
    std::filesystem::path path;
    int width = 0, height = 0;
    AVFormatContext* muxer = nullptr;
    Codec encoder;
    std::unique_ptr<AVFilterGraph, FilterGraphDeleter> graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    Frame input = makeFrame();
    Frame paletted = makeFrame();
    Packet packet = makePacket();
    std::int64_t lastPts = -1;
    bool headerWritten = false;
    bool trailerWritten = false;
    bool finished = false;

    [[noreturn]] void fail() const {
        throw VelmoError("Couldn't write the GIF %1.", {quotedName(path)});
    }

    void openGraph() {
        graph.reset(avfilter_graph_alloc());
        if (!graph) fail();
        const std::string args = "video_size=" + std::to_string(width) + "x" +
                                 std::to_string(height) +
                                 ":pix_fmt=" + std::to_string(int(AV_PIX_FMT_BGRA)) +
                                 ":time_base=1/100:pixel_aspect=1/1";
        if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in",
                                         args.c_str(), nullptr, graph.get()) < 0 ||
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                         nullptr, graph.get()) < 0)
            fail();
        std::unique_ptr<AVFilterInOut, InOutDeleter> outputs(avfilter_inout_alloc());
        std::unique_ptr<AVFilterInOut, InOutDeleter> inputs(avfilter_inout_alloc());
        if (!outputs || !inputs) fail();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink;
        AVFilterInOut* in = inputs.release();
        AVFilterInOut* out = outputs.release();
        const int rc = avfilter_graph_parse_ptr(graph.get(), kPaletteChain, &in, &out, nullptr);
        avfilter_inout_free(&in);
        avfilter_inout_free(&out);
        if (rc < 0 || avfilter_graph_config(graph.get(), nullptr) < 0) fail();
    }

    void openFile() {
        if (avformat_alloc_output_context2(&muxer, nullptr, "gif", path.c_str()) < 0 || !muxer)
            fail();
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
        if (!codec) fail();
        encoder.reset(avcodec_alloc_context3(codec));
        if (!encoder) fail();
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = AV_PIX_FMT_PAL8;
        encoder->time_base = {1, 100};
        if (avcodec_open2(encoder.get(), codec, nullptr) < 0) fail();
        AVStream* stream = avformat_new_stream(muxer, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0) fail();
        stream->time_base = {1, 100};
        muxer->pb = openDescriptorOutput(fd);
        if (!muxer->pb) fail();
        AVDictionary* options = nullptr;
        av_dict_set(&options, "loop", "0", 0); // forever
        const int header = avformat_write_header(muxer, &options);
        av_dict_free(&options);
        if (header < 0) fail();
        headerWritten = true;
    }

    void drainEncoder() {
        for (;;) {
            const int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) fail();
            packet->stream_index = 0;
            av_packet_rescale_ts(packet.get(), encoder->time_base, muxer->streams[0]->time_base);
            if (av_write_frame(muxer, packet.get()) < 0) fail();
            av_packet_unref(packet.get());
        }
    }

    void drainGraph() {
        for (;;) {
            const int rc = av_buffersink_get_frame(sink, paletted.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) fail();
            const int sent = avcodec_send_frame(encoder.get(), paletted.get());
            av_frame_unref(paletted.get());
            if (sent < 0) fail();
            drainEncoder();
        }
    }

    void close() {
        if (muxer) {
            // The muxer holds the last packet back until its trailer; an abandoned file still
            // needs the trailer to free it (the caller removes the file).
            if (headerWritten && !trailerWritten && muxer->pb) {
                trailerWritten = true;
                av_write_trailer(muxer);
            }
            closeDescriptorOutput(&muxer->pb);
            avformat_free_context(muxer);
            muxer = nullptr;
        }
    }
};

GifWriter::GifWriter(int fd, const std::filesystem::path& path, int width, int height)
    : impl_(std::make_unique<Impl>()) {
    quietLibraryLogs();
    impl_->fd = fd;
    impl_->path = path;
    // GIF stores sizes in 16 bits.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) impl_->fail();
    impl_->width = width;
    impl_->height = height;
    try {
        impl_->openGraph();
        impl_->openFile();
    } catch (...) {
        impl_->close();
        throw;
    }
}

GifWriter::~GifWriter() {
    impl_->close();
}

void GifWriter::add(const BgraView& frame, std::int64_t centiseconds) {
    Impl& d = *impl_;
    if (d.finished || frame.width != d.width || frame.height != d.height ||
        centiseconds <= d.lastPts)
        d.fail();
    AVFrame* in = d.input.get();
    av_frame_unref(in);
    in->format = AV_PIX_FMT_BGRA;
    in->width = d.width;
    in->height = d.height;
    if (av_frame_get_buffer(in, 0) < 0) d.fail();
    for (int y = 0; y < d.height; ++y)
        std::memcpy(in->data[0] + std::ptrdiff_t(y) * in->linesize[0], frame.row(y),
                    std::size_t(d.width) * 4);
    in->pts = centiseconds;
    d.lastPts = centiseconds;
    if (av_buffersrc_add_frame(d.source, in) < 0) d.fail();
    d.drainGraph();
}

void GifWriter::finish(std::int64_t endCentiseconds) {
    Impl& d = *impl_;
    if (d.finished || d.lastPts < 0) d.fail();
    d.finished = true;
    if (av_buffersrc_add_frame(d.source, nullptr) < 0) d.fail();
    d.drainGraph();
    if (avcodec_send_frame(d.encoder.get(), nullptr) < 0) d.fail();
    d.drainEncoder();
    const std::int64_t lastDelay = std::max<std::int64_t>(1, endCentiseconds - d.lastPts);
    av_opt_set_int(d.muxer->priv_data, "final_delay", lastDelay, 0);
    d.trailerWritten = true;
    if (av_write_trailer(d.muxer) < 0) d.fail();
    const bool flushed = closeDescriptorOutput(&d.muxer->pb) >= 0;
    d.close();
    if (!flushed) d.fail();
}

} // namespace velmo
