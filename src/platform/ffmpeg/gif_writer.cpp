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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace velmo {

using namespace ffmpeg;

namespace {

// One palette for the whole GIF, from the frames it was shown: a palette of each frame's own
// would change every colour of a still picture from frame to frame. Only the rectangle that
// changed is dithered again, so still parts keep their pixels and cost nothing.
constexpr const char* kPaletteMaking = "palettegen=stats_mode=full";
constexpr const char* kPaletteUse = "[in][palette]paletteuse=diff_mode=rectangle";

// Decoded movies vary a little from frame to frame where nothing moved. A block is kept as the
// GIF shows it while no pixel of the new frame is further from the shown colour than the
// palette put it from the picture it was made of, give or take such noise, and the block's
// pixels differ from that picture by little on average: what the GIF shows then stays within
// the palette's error of every frame, and a slow change can't pile up, as each frame is weighed
// against the picture last dithered. A moved edge, a hairline or a shadow differs by far more.
constexpr int kStillBlock = 16;
constexpr int kCell = 4;
constexpr int kStillNoise = 14;
constexpr int kCellNoise = 6;
constexpr int kStillAverage = 2;

struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

} // namespace

struct GifWriter::Impl {
    int fd = -1;
    std::filesystem::path path;
    int width = 0, height = 0;
    AVFormatContext* muxer = nullptr;
    Codec encoder;
    // Making the palette: frames in, one palette out at their end.
    std::unique_ptr<AVFilterGraph, FilterGraphDeleter> making;
    AVFilterContext* makingSource = nullptr;
    AVFilterContext* makingSink = nullptr;
    bool learned = false;
    // Using it: frames and the palette in, paletted frames out.
    std::unique_ptr<AVFilterGraph, FilterGraphDeleter> graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* paletteSource = nullptr;
    AVFilterContext* sink = nullptr;
    Frame input = makeFrame();
    Frame paletted = makeFrame();
    Packet packet = makePacket();
    // Rows width × 4 apart: the picture each block was last handed on from, and the colours a
    // decoder shows, those of the paletted frames written.
    std::vector<std::uint8_t> shown;
    std::vector<std::uint8_t> displayed;
    std::int64_t lastPts = -1;
    bool headerWritten = false;
    bool trailerWritten = false;
    bool finished = false;

    [[noreturn]] void fail() const {
        throw VelmoError("Couldn't write the GIF %1.", {quotedName(path)});
    }

    std::string bufferArgs(int w, int h, AVPixelFormat format) const {
        return "video_size=" + std::to_string(w) + "x" + std::to_string(h) +
               ":pix_fmt=" + std::to_string(int(format)) + ":time_base=1/100:pixel_aspect=1/1";
    }

    AVFilterContext* makeSource(AVFilterGraph* g, const char* name, int w, int h,
                                AVPixelFormat format) const {
        AVFilterContext* made = nullptr;
        if (avfilter_graph_create_filter(&made, avfilter_get_by_name("buffer"), name,
                                         bufferArgs(w, h, format).c_str(), nullptr, g) < 0)
            fail();
        return made;
    }

    // Joins `chain` between the named sources and one sink.
    void parse(AVFilterGraph* g, const char* chain,
               std::initializer_list<std::pair<const char*, AVFilterContext*>> sources,
               AVFilterContext* out) const {
        AVFilterInOut* outputs = nullptr;
        for (auto it = std::rbegin(sources); it != std::rend(sources); ++it) {
            AVFilterInOut* o = avfilter_inout_alloc();
            if (!o) {
                avfilter_inout_free(&outputs);
                fail();
            }
            o->name = av_strdup(it->first);
            o->filter_ctx = it->second;
            o->next = outputs;
            outputs = o;
        }
        AVFilterInOut* inputs = avfilter_inout_alloc();
        if (!inputs) {
            avfilter_inout_free(&outputs);
            fail();
        }
        inputs->name = av_strdup("out");
        inputs->filter_ctx = out;
        const int rc = avfilter_graph_parse_ptr(g, chain, &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (rc < 0 || avfilter_graph_config(g, nullptr) < 0) fail();
    }

    void openMaking() {
        making.reset(avfilter_graph_alloc());
        if (!making) fail();
        makingSource = makeSource(making.get(), "in", width, height, AV_PIX_FMT_BGRA);
        if (avfilter_graph_create_filter(&makingSink, avfilter_get_by_name("buffersink"), "out",
                                         nullptr, nullptr, making.get()) < 0)
            fail();
        parse(making.get(), kPaletteMaking, {{"in", makingSource}}, makingSink);
    }

    // Copies `frame` into `input`, stamped `pts`.
    void fill(const BgraView& frame, std::int64_t pts) {
        AVFrame* in = input.get();
        av_frame_unref(in);
        in->format = AV_PIX_FMT_BGRA;
        in->width = width;
        in->height = height;
        if (av_frame_get_buffer(in, 0) < 0) fail();
        for (int y = 0; y < height; ++y)
            std::memcpy(in->data[0] + std::ptrdiff_t(y) * in->linesize[0], frame.row(y),
                        std::size_t(width) * 4);
        in->pts = pts;
    }

    void learn(const BgraView& frame) {
        fill(frame, learned ? lastLearned + 1 : 0);
        lastLearned = input->pts;
        learned = true;
        if (av_buffersrc_add_frame(makingSource, input.get()) < 0) fail();
    }
    std::int64_t lastLearned = 0;

    // Ends the palette's making and sets up its use.
    void usePalette() {
        if (av_buffersrc_add_frame(makingSource, nullptr) < 0) fail();
        Frame palette = makeFrame();
        if (av_buffersink_get_frame(makingSink, palette.get()) < 0) fail();
        making.reset();

        graph.reset(avfilter_graph_alloc());
        if (!graph) fail();
        source = makeSource(graph.get(), "in", width, height, AV_PIX_FMT_BGRA);
        paletteSource = makeSource(graph.get(), "palette", palette->width, palette->height,
                                   AVPixelFormat(palette->format));
        if (avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr,
                                         nullptr, graph.get()) < 0)
            fail();
        parse(graph.get(), kPaletteUse, {{"in", source}, {"palette", paletteSource}}, sink);
        palette->pts = 0;
        if (av_buffersrc_add_frame(paletteSource, palette.get()) < 0 ||
            av_buffersrc_add_frame(paletteSource, nullptr) < 0)
            fail();
    }

    // Whether the GIF may go on showing what it shows for the w × h block at (bx, by) of the new
    // frame `in`: no pixel, and no 4 × 4 cell's mean colour (which dithering keeps close), is
    // further from what is shown than the palette put it from the picture it was made of, give
    // or take decoding noise; and the block differs from that picture by little on average.
    bool keepsShown(const AVFrame* in, int bx, int by, int w, int h) const {
        const std::size_t row = std::size_t(width) * 4;
        std::int64_t total = 0;
        for (int cy = by; cy < by + h; cy += kCell)
            for (int cx = bx; cx < bx + w; cx += kCell) {
                const int ch = std::min(kCell, by + h - cy), cw = std::min(kCell, bx + w - cx);
                int fresh[3] = {}, before[3] = {}, seen[3] = {};
                for (int y = cy; y < cy + ch; ++y) {
                    const std::size_t at = row * std::size_t(y) + std::size_t(cx) * 4;
                    const std::uint8_t* a =
                        in->data[0] + std::ptrdiff_t(y) * in->linesize[0] + std::ptrdiff_t(cx) * 4;
                    const std::uint8_t* b = &shown[at];
                    const std::uint8_t* d = &displayed[at];
                    for (int x = 0; x < cw * 4; ++x) {
                        const int c = x % 4;
                        if (c == 3) continue; // opaque frames: alpha says nothing
                        if (std::abs(a[x] - d[x]) > std::abs(b[x] - d[x]) + kStillNoise)
                            return false;
                        total += std::abs(a[x] - b[x]);
                        fresh[c] += a[x];
                        before[c] += b[x];
                        seen[c] += d[x];
                    }
                }
                for (int c = 0; c < 3; ++c)
                    if (std::abs(fresh[c] - seen[c]) >
                        std::abs(before[c] - seen[c]) + kCellNoise * ch * cw)
                        return false;
            }
        return total <= std::int64_t(kStillAverage) * h * w * 3;
    }

    // Blocks whose new pixels the GIF already shows within the palette's error are kept as
    // shown; true when nothing is left that changed.
    bool holdStill(AVFrame* in) {
        const std::size_t row = std::size_t(width) * 4;
        if (shown.empty() || displayed.empty()) {
            shown.resize(row * std::size_t(height));
            for (int y = 0; y < height; ++y)
                std::memcpy(&shown[row * std::size_t(y)],
                            in->data[0] + std::ptrdiff_t(y) * in->linesize[0], row);
            return false;
        }
        bool changed = false;
        for (int by = 0; by < height; by += kStillBlock)
            for (int bx = 0; bx < width; bx += kStillBlock) {
                const int h = std::min(kStillBlock, height - by);
                const int w = std::min(kStillBlock, width - bx);
                const bool still = keepsShown(in, bx, by, w, h);
                for (int y = by; y < by + h; ++y) {
                    std::uint8_t* a =
                        in->data[0] + std::ptrdiff_t(y) * in->linesize[0] + std::ptrdiff_t(bx) * 4;
                    std::uint8_t* b = &shown[row * std::size_t(y) + std::size_t(bx) * 4];
                    if (still)
                        std::memcpy(a, b, std::size_t(w) * 4);
                    else
                        std::memcpy(b, a, std::size_t(w) * 4);
                }
                changed = changed || !still;
            }
        return !changed;
    }

    // Notes the colours a decoder shows for a paletted frame about to be written.
    void display(const AVFrame* frame) {
        const std::size_t row = std::size_t(width) * 4;
        displayed.resize(row * std::size_t(height));
        std::uint32_t palette[256]; // 0xAARRGGBB
        std::memcpy(palette, frame->data[1], sizeof palette);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* index = frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0];
            std::uint8_t* out = &displayed[row * std::size_t(y)];
            for (int x = 0; x < width; ++x, out += 4) {
                const std::uint32_t c = palette[index[x]];
                out[0] = std::uint8_t(c);
                out[1] = std::uint8_t(c >> 8);
                out[2] = std::uint8_t(c >> 16);
                out[3] = std::uint8_t(c >> 24);
            }
        }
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
            display(paletted.get());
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
        impl_->openMaking();
        impl_->openFile();
    } catch (...) {
        impl_->close();
        throw;
    }
}

GifWriter::~GifWriter() {
    impl_->close();
}

void GifWriter::learnPalette(const BgraView& frame) {
    Impl& d = *impl_;
    if (d.finished || d.graph || frame.width != d.width || frame.height != d.height) d.fail();
    d.learn(frame);
}

void GifWriter::add(const BgraView& frame, std::int64_t centiseconds) {
    Impl& d = *impl_;
    if (d.finished || frame.width != d.width || frame.height != d.height ||
        centiseconds <= d.lastPts)
        d.fail();
    if (!d.graph) {
        if (!d.learned) d.learn(frame);
        d.usePalette();
    }
    d.fill(frame, centiseconds);
    // A frame with nothing changed is left out: the one before simply shows longer.
    if (d.holdStill(d.input.get())) return;
    d.lastPts = centiseconds;
    if (av_buffersrc_add_frame(d.source, d.input.get()) < 0) d.fail();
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
