#include "platform/ffmpeg/video_encoder.h"

#include "model/velmo_error.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

namespace velmo::ffmpeg {
namespace {

constexpr const char* kEncodeFailure = textKey("The video couldn't be encoded.");

struct CodecChoice {
    const char* encoder;
    AVPixelFormat format;
    int profile; // prores_ks profile, -1 otherwise
};

CodecChoice choose(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264:
        return {"libx264", AV_PIX_FMT_YUV420P, -1};
    case VideoCodec::hevc:
        return {"libx265", AV_PIX_FMT_YUV420P, -1};
    case VideoCodec::prores4444:
        return {"prores_ks", AV_PIX_FMT_YUVA444P10LE, 4};
    case VideoCodec::prores422:
        return {"prores_ks", AV_PIX_FMT_YUV422P10LE, 2};
    }
    return {"libx264", AV_PIX_FMT_YUV420P, -1};
}

[[noreturn]] void unsupported(const VideoSettings& s) {
    throw VelmoError("The video settings (%1 × %2) can't be encoded.",
                     {std::to_string(s.width), std::to_string(s.height)});
}

// Places of the grid filled at the start of a real-time track: as many frame steps as ffmpeg
// looks at to guess a rate.
constexpr int64_t kOpeningPlaces = 20;

// Behind by a quarter of the queue a real-time encoder speeds up; once no more than a tenth has
// waited for this long it slows down again. A fast encoder that falls behind again soon after
// would otherwise change speed every few frames.
constexpr double kBehind = 0.25;
constexpr double kCaughtUp = 0.1;
constexpr int64_t kCalmTicks = 3 * VideoEncoder::kTimeBase.den;

// x264's quality scale (lower is finer): screen text stays crisp at this.
constexpr const char* kCaptureQuality = "20";

} // namespace

Codec VideoEncoder::open(bool fast, std::optional<double> buffered) const {
    const VideoSettings& settings = settings_;
    CodecChoice choice = choose(settings.codec);
    const AVCodec* codec = avcodec_find_encoder_by_name(choice.encoder);
    if (!codec) throw VelmoError("The video encoder %1 isn't installed.", {choice.encoder});
    Codec ctx(avcodec_alloc_context3(codec));
    if (!ctx) unsupported(settings);
    AVCodecContext* c = ctx.get();
    c->width = settings.width;
    c->height = settings.height;
    c->pix_fmt = choice.format;
    c->time_base = kTimeBase;
    c->framerate = av_d2q(settings.frameRate, 100000);
    c->thread_count = settings.threads;
    int interval = keyframeInterval(settings);
    c->gop_size = interval;
    if (settings.color != ColorTags::none) {
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = settings.color == ColorTags::srgb ? AVCOL_TRC_IEC61966_2_1 : AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
    }
    c->color_range = AVCOL_RANGE_MPEG;
    if (globalHeader_) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (settings.codec == VideoCodec::h264 || settings.codec == VideoCodec::hevc) {
        bool h264 = settings.codec == VideoCodec::h264;
        if (realTime_ && h264 && settings.bitRate > 0) {
            // A capture starts with no history for an average rate to go by: it gave the first
            // picture a fraction of the bits of the next ones (text illegible until the next
            // keyframe). A constant quality, capped at the rate, makes every picture alike;
            // a buffer of two seconds lets the first keyframe take what it needs.
            av_dict_set(&opts, "crf", kCaptureQuality, 0);
            c->rc_max_rate = settings.bitRate;
            c->rc_buffer_size = int(std::min<std::int64_t>(2 * settings.bitRate, INT_MAX));
            if (buffered)
                c->rc_initial_buffer_occupancy =
                    int(std::clamp(*buffered, 1.0, double(c->rc_buffer_size)));
        } else if (settings.bitRate > 0) {
            c->bit_rate = settings.bitRate;
            if (settings.maxRate > 0 && settings.bufferBits > 0) {
                c->rc_max_rate = settings.maxRate;
                c->rc_buffer_size = int(std::min<std::int64_t>(settings.bufferBits, INT_MAX));
            }
        }
        if (!settings.frameReordering) c->max_b_frames = 0;
        c->keyint_min = std::min(interval, 25);
        // Capture must keep up with the screen; exports trade a little speed for quality.
        av_dict_set(&opts, "preset",
                    realTime_ ? (h264 && !fast ? "veryfast" : "ultrafast")
                              : (h264 ? "fast" : "veryfast"),
                    0);
        // Capture needs frame threads to keep up on a busy machine (slice threads alone fall
        // behind), but few of them and a short lookahead: each frame thread holds two pictures
        // of its own (16 MB at 1080p) and each lookahead frame one more (6 MB), so four threads
        // and three frames keep the encoder near 100 MB, and the capture's repeats of a still
        // screen push what it holds out within a second.
        if (realTime_ && h264) {
            // The fast settings keep what the parameter sets say (CABAC, the 8×8 transform,
            // weighted P), so that both speeds write one stream; they cut the motion search, the
            // partitions, the lookahead and the adaptive quantiser.
            av_dict_set(&opts, "x264-params",
                        fast ? "cabac=1:8x8dct=1:weightp=1:deblock=0,0:sync-lookahead=0"
                             : "rc-lookahead=3:sync-lookahead=0",
                        0);
            if (settings.threads == 0)
                c->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 2u, 5u)) - 1;
        } else if (realTime_) {
            av_dict_set(&opts, "tune", "zerolatency", 0);
        } else if (h264) {
            // Before its analysis x264 buffers pictures of its own (bframes + 1 of them, 7 MB
            // each at 1080p with their quarter-size copies); the queue in front of the encoder
            // already buffers, in a third of the memory. One keeps the analysis on its own
            // thread, and the stream is the same whatever the buffer's length.
            av_dict_set(&opts, "x264-params", "sync-lookahead=1", 0);
        }
        // Every frame of lookahead is a whole picture held per encoder thread.
        if (h264 && settings.lookahead > 0)
            av_dict_set_int(&opts, "rc-lookahead", settings.lookahead, 0);
        if (!h264) {
            std::string params =
                settings.frameReordering ? "log-level=error" : "log-level=error:bframes=0";
            if (settings.lookahead > 0)
                params += ":rc-lookahead=" + std::to_string(settings.lookahead);
            av_dict_set(&opts, "x265-params", params.c_str(), 0);
        }
    } else {
        c->profile = choice.profile;
        av_dict_set(&opts, "vendor", "apl0", 0);
    }
    int rc = avcodec_open2(c, codec, &opts);
    av_dict_free(&opts);
    if (rc < 0) unsupported(settings);
    return ctx;
}

int VideoEncoder::keyframeInterval(const VideoSettings& settings) {
    return settings.keyframeInterval > 0 ? settings.keyframeInterval
                                         : std::max(1, int(std::lround(2 * settings.frameRate)));
}

VideoEncoder::VideoEncoder(AVFormatContext* muxer, const VideoSettings& settings, bool realTime,
                           bool globalHeader)
    : settings_(settings), realTime_(realTime), globalHeader_(globalHeader) {
    CodecChoice choice = choose(settings.codec);
    bool yuv420 = choice.format == AV_PIX_FMT_YUV420P;
    if (settings.width <= 0 || settings.height <= 0 ||
        int64_t(settings.width) * settings.height > ImageBuffer::maxPixels ||
        (yuv420 && (settings.width % 2 || settings.height % 2)) ||
        !std::isfinite(settings.frameRate) || settings.frameRate <= 0 || settings.frameRate > 1000)
        unsupported(settings);
    nominal_ = std::max<int64_t>(1, std::llround(kTimeBase.den / settings.frameRate));
    keyEvery_ = keyframeInterval(settings) * nominal_;
    // Both speeds must write one stream: only where its parameter sets sit in the file's header.
    adaptive_ = realTime && globalHeader && settings.codec == VideoCodec::h264;
    ctx_ = open(false);
    AVCodecContext* c = ctx_.get();

    PictureFormat picture;
    picture.format = c->pix_fmt;
    picture.width = c->width;
    picture.height = c->height;
    picture.straightAlpha = settings.codec == VideoCodec::prores4444;
    picture.primaries = c->color_primaries;
    picture.transfer = c->color_trc;
    picture.space = c->colorspace;
    picture.range = c->color_range;
    converter_ = std::make_unique<PictureConverter>(picture);

    stream_ = avformat_new_stream(muxer, nullptr);
    if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, c) < 0)
        unsupported(settings);
    stream_->time_base = kTimeBase;
    stream_->avg_frame_rate = c->framerate;
    if (settings.codec == VideoCodec::hevc)
        stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
    if (settings.codec == VideoCodec::prores4444)
        stream_->codecpar->codec_tag = MKTAG('a', 'p', '4', 'h');
    if (settings.codec == VideoCodec::prores422)
        stream_->codecpar->codec_tag = MKTAG('a', 'p', 'c', 'n');
}

void VideoEncoder::encode(const BgraView& frame, int64_t pts, const Write& write) {
    encode(converter_->convertInBands(frame), pts, write);
}

int64_t VideoEncoder::gridPts(int64_t slot) const {
    return std::llround(double(slot) * kTimeBase.den / settings_.frameRate);
}

// Readers guess a capture's frame rate from the spacing of its first frames (ffmpeg takes their
// finest common step) and count time in it: when the opening showed only every other place of
// the grid, two later frames one place apart got the same time. The held picture is repeated on
// every free place of the opening, so the guess is the grid's own rate.
void VideoEncoder::fillOpening(int64_t pts, const Write& write) {
    const double perTick = settings_.frameRate / kTimeBase.den;
    for (int64_t slot = std::llround(double(held_->pts) * perTick) + 1;
         held_->pts < openingEnd_ && gridPts(slot) < pts; ++slot) {
        Frame repeat(av_frame_clone(held_.get()));
        if (!repeat) throw VelmoError("There isn't enough memory to encode the video.");
        durations_[held_->pts] = gridPts(slot) - held_->pts;
        send(held_.get(), write);
        held_ = std::move(repeat);
        held_->pts = gridPts(slot);
        held_->pict_type = AV_PICTURE_TYPE_NONE;
    }
}

void VideoEncoder::pace(int64_t pts) {
    if (!adaptive_) return;
    if (backlog_ >= kBehind) {
        wantFast_ = true;
        calmFrom_ = INT64_MIN;
    } else if (backlog_ > kCaughtUp) {
        calmFrom_ = INT64_MIN;
    } else if (calmFrom_ == INT64_MIN) {
        calmFrom_ = pts;
    } else if (pts - calmFrom_ >= kCalmTicks) {
        wantFast_ = false;
    }
}

// The encoder in use ends before the other opens: at 1080p each holds a hundred megabytes of
// pictures, and both at once made the recording's highest memory. The held picture is a keyframe,
// so either starts the stream afresh from it.
void VideoEncoder::changeSpeed(const Write& write) {
    send(nullptr, write);
    ctx_.reset();
    const AVCodecParameters* par = stream_->codecpar;
    auto sameStream = [&](const Codec& next) {
        return next && next->extradata_size == par->extradata_size &&
               std::equal(next->extradata, next->extradata + next->extradata_size, par->extradata);
    };
    Codec next;
    try {
        next = open(wantFast_, buffered_);
    } catch (const VelmoError&) {
        // No encoder of the other speed: one of this speed goes on.
    }
    if (!sameStream(next)) {
        // It would start another stream: this speed stays.
        adaptive_ = false;
        wantFast_ = fast_;
        next = open(fast_, buffered_);
        if (!sameStream(next)) unsupported(settings_);
    }
    ctx_ = std::move(next);
    fast_ = wantFast_;
}

void VideoEncoder::encode(Frame picture, int64_t pts, const Write& write) {
    pace(pts);
    if (holding_) {
        if (realTime_) fillOpening(pts, write);
        durations_[held_->pts] = pts - held_->pts;
        // The other speed's encoder starts with this keyframe.
        if (held_->pict_type == AV_PICTURE_TYPE_I && fast_ != wantFast_) changeSpeed(write);
        send(held_.get(), write);
    } else if (realTime_) {
        openingEnd_ = pts + gridPts(kOpeningPlaces);
    }
    held_ = std::move(picture);
    held_->pts = pts;
    // Capture frames come only when the screen changes: keyframes go by time, not by count, so
    // a still screen cannot stretch the distance between them.
    held_->pict_type = AV_PICTURE_TYPE_NONE;
    const bool changing = fast_ != wantFast_ && pts >= openingEnd_;
    if (realTime_ && (lastKey_ == INT64_MIN || pts - lastKey_ >= keyEvery_ || changing)) {
        if (lastKey_ == INT64_MIN) sharpen(*held_);
        held_->pict_type = AV_PICTURE_TYPE_I;
        lastKey_ = pts;
    }
    holding_ = true;
}

// The pictures after the first refine it where the screen stands still: the first, which a take
// opens with, gets finer steps of its own so that it starts as sharp as they end up.
void VideoEncoder::sharpen(AVFrame& frame) const {
    if (settings_.codec != VideoCodec::h264) return;
    AVFrameSideData* data = av_frame_new_side_data(&frame, AV_FRAME_DATA_REGIONS_OF_INTEREST,
                                                   sizeof(AVRegionOfInterest));
    if (!data) return; // no memory for it: the picture goes as it is
    auto* region = reinterpret_cast<AVRegionOfInterest*>(data->data);
    region->self_size = sizeof(AVRegionOfInterest);
    region->top = 0;
    region->left = 0;
    region->bottom = frame.height;
    region->right = frame.width;
    region->qoffset = av_make_q(-1, 8);
}

void VideoEncoder::send(AVFrame* frame, const Write& write) {
    int rc = avcodec_send_frame(ctx_.get(), frame);
    if (rc < 0) throwLogged(kEncodeFailure, rc);
    for (;;) {
        rc = avcodec_receive_packet(ctx_.get(), packet_.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
        if (rc < 0) throwLogged(kEncodeFailure, rc);
        auto d = durations_.find(packet_->pts);
        packet_->duration = d != durations_.end() ? d->second : nominal_;
        if (d != durations_.end()) durations_.erase(d);
        countBuffered(*packet_);
        packet_->stream_index = stream_->index;
        av_packet_rescale_ts(packet_.get(), kTimeBase, stream_->time_base);
        write(packet_.get());
        av_packet_unref(packet_.get());
    }
}

// The buffer of a rate cap fills at the rate and gives each picture its bits; x264 starts it
// nine tenths full.
void VideoEncoder::countBuffered(const AVPacket& packet) {
    const AVCodecContext* c = ctx_.get();
    if (c->rc_max_rate <= 0 || c->rc_buffer_size <= 0) return;
    const double size = c->rc_buffer_size;
    if (!buffered_) {
        buffered_ = 0.9 * size;
    } else {
        const double seconds = double(packet.dts - bufferedAt_) * kTimeBase.num / kTimeBase.den;
        buffered_ = std::min(size, *buffered_ + std::max(0.0, seconds) * double(c->rc_max_rate));
    }
    bufferedAt_ = packet.dts;
    *buffered_ -= 8.0 * packet.size;
}

void VideoEncoder::finish(const Write& write) {
    if (holding_) {
        durations_[held_->pts] = nominal_;
        send(held_.get(), write);
        holding_ = false;
    }
    send(nullptr, write);
}

} // namespace velmo::ffmpeg
