#include "platform/v4l2/camera_reader.h"

#include "model/velmo_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>

namespace velmo::v4l2 {

struct CameraReader::Av {
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* scaler = nullptr;
    int stream = -1;
    ~Av() {
        sws_freeContext(scaler);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }
};

namespace {

// Interrupts a blocking read once the reader is stopping.
int interrupted(void* flag) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// A buffer is read a few frames after it was filled at most; older stamps are another clock's.
constexpr HostTime kOldestStamp = kNanosPerSecond;

} // namespace

HostTime CameraReader::frameTime(std::optional<HostTime> device, HostTime readAt) {
    if (device && *device <= readAt && *device >= readAt - kOldestStamp) return *device;
    return readAt;
}

CameraReader::CameraReader(const Source& source, FrameHandler onFrame)
    : av_(std::make_unique<Av>()), onFrame_(std::move(onFrame)) {
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });

    const AVInputFormat* format = nullptr;
    std::string url;
    AVDictionary* options = nullptr;
    auto size = std::to_string(source.width) + "x" + std::to_string(source.height);
    if (source.device.empty()) {
        format = av_find_input_format("lavfi");
        url = "testsrc2=size=" + size + ":rate=" + std::to_string(source.frameRate);
        paced_ = true;
    } else {
        format = av_find_input_format("video4linux2");
        url = source.device;
        av_dict_set(&options, "video_size", size.c_str(), 0);
        av_dict_set(&options, "framerate", std::to_string(source.frameRate).c_str(), 0);
    }
    if (!format) throw VelmoError("No camera found.");
    av_->input = avformat_alloc_context();
    av_->input->interrupt_callback = {interrupted, &stopping_};
    int error = avformat_open_input(&av_->input, url.c_str(), format, &options);
    if (error < 0 && !source.device.empty()) {
        // The device may not offer the asked size or rate; take what it has.
        av_dict_free(&options);
        av_->input = avformat_alloc_context();
        av_->input->interrupt_callback = {interrupted, &stopping_};
        error = avformat_open_input(&av_->input, url.c_str(), format, nullptr);
    }
    av_dict_free(&options);
    if (error == AVERROR(EBUSY)) throw VelmoError("The camera is busy.");
    if (error < 0) throw VelmoError("No camera found.");
    if (avformat_find_stream_info(av_->input, nullptr) < 0)
        throw VelmoError("The camera has no recordable format.");
    av_->stream = av_find_best_stream(av_->input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (av_->stream < 0) throw VelmoError("The camera has no recordable format.");
    auto* stream = av_->input->streams[av_->stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) throw VelmoError("The camera has no recordable format.");
    av_->decoder = avcodec_alloc_context3(codec);
    if (avcodec_parameters_to_context(av_->decoder, stream->codecpar) < 0 ||
        avcodec_open2(av_->decoder, codec, nullptr) < 0)
        throw VelmoError("The camera has no recordable format.");
    width_ = av_->decoder->width;
    height_ = av_->decoder->height;
    if (width_ <= 0 || height_ <= 0) throw VelmoError("The camera has no recordable format.");
    auto rate = stream->avg_frame_rate.num > 0 ? av_q2d(stream->avg_frame_rate) : 0;
    frameRate_ = rate > 0 ? rate : source.frameRate;
}

CameraReader::~CameraReader() {
    stop();
}

void CameraReader::start() {
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void CameraReader::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void CameraReader::run() {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto begun = std::chrono::steady_clock::now();
    std::int64_t delivered = 0;
    while (!stopping_) {
        int error = av_read_frame(av_->input, packet);
        if (error == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (error < 0) break; // unplugged or stopped: the pictures simply end
        // The device's stamp travels with the packet through the decoder; read now, before
        // decoding delays the picture.
        auto readAt = Clock::monotonic().now();
        if (!paced_ && packet->pts != AV_NOPTS_VALUE) {
            auto device = av_rescale_q(packet->pts, av_->input->streams[av_->stream]->time_base,
                                       AVRational{1, int(kNanosPerSecond)});
            packet->pts = frameTime(device, readAt);
        } else {
            packet->pts = readAt;
        }
        packet->dts = AV_NOPTS_VALUE;
        if (packet->stream_index != av_->stream || avcodec_send_packet(av_->decoder, packet) < 0) {
            av_packet_unref(packet);
            continue;
        }
        av_packet_unref(packet);
        while (!stopping_ && avcodec_receive_frame(av_->decoder, frame) == 0) {
            if (paced_) {
                auto due = begun + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(delivered / frameRate_));
                std::this_thread::sleep_until(due);
            }
            ++delivered;
            // A generated picture is taken when its turn comes; a camera's when it was stamped.
            auto time = paced_ || frame->pts == AV_NOPTS_VALUE ? Clock::monotonic().now()
                                                               : HostTime(frame->pts);
            av_->scaler = sws_getCachedContext(
                av_->scaler, frame->width, frame->height, AVPixelFormat(frame->format), width_,
                height_, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!av_->scaler) continue;
            CameraFrame out;
            out.time = time;
            out.image = ImageBuffer::make(width_, height_, [&](std::uint8_t* data, int stride) {
                std::uint8_t* planes[4] = {data, nullptr, nullptr, nullptr};
                int strides[4] = {stride, 0, 0, 0};
                sws_scale(av_->scaler, frame->data, frame->linesize, 0, frame->height, planes,
                          strides);
            });
            av_frame_unref(frame);
            onFrame_(out);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

} // namespace velmo::v4l2
