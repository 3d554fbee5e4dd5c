#include "platform/media/video_reader.h"

#include "model/velmo_error.h"
#include "platform/ffmpeg/frame_converter.h"
#include "platform/ffmpeg/media_input.h"
#include "platform/media/picture_limit.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

namespace velmo {

using namespace ffmpeg;

namespace {

// Decoding forward is cheaper than seeking when the target is this close (files without an index).
constexpr double kForwardReach = 2.0;
// Decoding on through a keyframe this close beats emptying the decoder and starting there.
constexpr double kDecodeOn = 0.25;
// Times closer than this are the same instant: seconds as doubles cannot hit tick times exactly.
constexpr double kSameTime = 1e-7;
// Scrubbing 4K frames would otherwise hold hundreds of megabytes.
constexpr std::size_t kCacheBytes = 160u << 20;

struct Decoded {
    Frame frame;
    double time = 0;
};

// A decoded picture passed on the way to a later one, kept unconverted.
struct Passed {
    Decoded decoded;
    double duration = 0;
};

struct Cached {
    VideoFrame frame;
    bool last = false;
};

bool covers(double start, double duration, bool last, double t) {
    return t + kSameTime >= start && (last || t + kSameTime < start + duration);
}

// A decoded picture kept by reference until a thread converts it.
class Stored final : public StoredPicture {
public:
    Stored(Frame frame, Size maxSize, int rotation)
        : frame_(std::move(frame)), maxSize_(maxSize), rotation_(rotation) {}
    ImageBuffer toBgra() const override {
        return convert(maxSize_, FrameConverter::Reduction::fast);
    }
    ImageBuffer toBgra(Size fit) const override {
        return convert(within(maxSize_, fit), FrameConverter::Reduction::fine);
    }
    PlanarPicture toPlanes(Size fit) const override {
        if (rotation_ != 0 || !PlanesConverter::takes(frame_.get())) return {};
        const Size size =
            FrameConverter(within(maxSize_, fit), 0).outputSize(frame_->width, frame_->height);
        if (int(size.width) % 2) return {};
        // One converter per thread, kept for its scaling tables.
        thread_local PlanesConverter converter;
        return converter.convert(frame_.get(), int(size.width), int(size.height));
    }
    Size size() const override {
        return FrameConverter(maxSize_, rotation_).outputSize(frame_->width, frame_->height);
    }
    std::size_t bytes() const;

private:
    // The tighter of two bounds, each side unbounded at 0.
    static Size within(Size a, Size b) {
        auto side = [](double x, double y) { return x > 0 && y > 0 ? std::min(x, y) : x + y; };
        return {side(a.width, b.width), side(a.height, b.height)};
    }
    ImageBuffer convert(Size fit, FrameConverter::Reduction reduction) const {
        // One converter per thread and kind, kept for its scaling tables.
        struct Kept {
            std::unique_ptr<FrameConverter> converter;
            Size size;
            int rotation = -1;
        };
        thread_local Kept kept[2];
        Kept& k = kept[reduction == FrameConverter::Reduction::fine ? 1 : 0];
        if (!k.converter || k.size != fit || k.rotation != rotation_) {
            k.converter = std::make_unique<FrameConverter>(fit, rotation_, reduction);
            k.size = fit;
            k.rotation = rotation_;
        }
        return k.converter->convert(frame_.get());
    }

    Frame frame_;
    Size maxSize_;
    int rotation_;
};

std::size_t bytesOf(const AVFrame* f);

std::size_t Stored::bytes() const {
    return bytesOf(frame_.get());
}

std::size_t bytesOf(const VideoFrame& f) {
    if (f.planes) return f.planes->y.size() + f.planes->cbcr.size();
    if (f.stored) return static_cast<const Stored&>(*f.stored).bytes();
    return std::size_t(f.image.stride()) * std::size_t(f.image.height());
}

std::size_t bytesOf(const AVFrame* f) {
    const int n = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
    return n > 0 ? std::size_t(n) : std::size_t(f->width) * std::size_t(f->height) * 4;
}

// The planes of an 8-bit 4:2:0 Rec. 709 picture; nothing for any other kind.
std::shared_ptr<const YuvPicture> planesOf(const AVFrame* f) {
    const auto format = AVPixelFormat(f->format);
    const bool planar3 = format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
    if (!planar3 && format != AV_PIX_FMT_NV12) return nullptr;
    // The planes are shown as Rec. 709: pictures tagged otherwise go through the converter.
    if (f->colorspace != AVCOL_SPC_BT709 && f->colorspace != AVCOL_SPC_UNSPECIFIED) return nullptr;
    if (f->width <= 0 || f->height <= 0) return nullptr;
    auto p = std::make_shared<YuvPicture>();
    p->width = f->width;
    p->height = f->height;
    p->fullRange = format == AV_PIX_FMT_YUVJ420P || f->color_range == AVCOL_RANGE_JPEG;
    const int cw = (f->width + 1) / 2, ch = (f->height + 1) / 2;
    p->y.resize(std::size_t(f->width) * std::size_t(f->height));
    p->cbcr.resize(std::size_t(cw) * std::size_t(ch) * 2);
    for (int row = 0; row < f->height; ++row)
        std::memcpy(p->y.data() + std::size_t(row) * std::size_t(f->width),
                    f->data[0] + std::ptrdiff_t(row) * f->linesize[0], std::size_t(f->width));
    for (int row = 0; row < ch; ++row) {
        std::uint8_t* out = p->cbcr.data() + std::size_t(row) * std::size_t(cw) * 2;
        if (!planar3) {
            std::memcpy(out, f->data[1] + std::ptrdiff_t(row) * f->linesize[1],
                        std::size_t(cw) * 2);
            continue;
        }
        const std::uint8_t* cb = f->data[1] + std::ptrdiff_t(row) * f->linesize[1];
        const std::uint8_t* cr = f->data[2] + std::ptrdiff_t(row) * f->linesize[2];
        for (int x = 0; x < cw; ++x) {
            out[2 * x] = cb[x];
            out[2 * x + 1] = cr[x];
        }
    }
    return p;
}

} // namespace

struct VideoReader::Impl {
    MediaInput input;
    int stream = -1;
    Codec decoder;
    FrameConverter converter;
    Packet packet = makePacket();
    bool packetsDone = false;
    bool decoderDone = false;
    double nominalFrame = 1.0 / 30;
    double lastTime = -std::numeric_limits<double>::infinity();
    std::optional<Decoded> current; // the frame showing at the position
    std::optional<Decoded> ahead;   // the one after it, nothing at the end
    bool currentDelivered = false;
    std::deque<Cached> cache;
    std::size_t cacheLimit = 8;

    std::deque<Passed> passed; // decoded pictures stepped over, oldest first
    // While positioning at `target`, H.264 pictures no other picture refers to are left undecoded
    // when a later picture at or before the target was already sent: they cannot be the picture
    // shown there. (Other codecs' "non-reference" pictures may still feed higher layers.) The last
    // `cacheLimit` pictures before the target are decoded all the same, so a step back is still
    // served from `passed`.
    std::optional<double> target;
    double latestSent = -std::numeric_limits<double>::infinity(); // greatest time sent, if ≤ target
    double skippedBelow = -std::numeric_limits<double>::infinity(); // every skipped time is below
    bool asIs = false; // pictures need no turning or fitting: planes may be handed out
    // The first time decoding met a picture it couldn't read, once a picture was read cleanly
    // (a movie cut in the middle of a group may start with pictures that can't be whole).
    std::optional<double> undecodable;
    bool decodedClean = false;
    Size maxSize;
    int rotation = 0;

    Impl(const MediaFile& file, const Options& options)
        : input(file), stream(findVideo(input)),
          decoder(input.openDecoder(stream, options.threads)),
          converter(options.maxSize,
                    options.applyRotation ? displayRotation(input.stream(stream)) : 0),
          cacheLimit(std::size_t(std::max(0, options.cacheFrames))), maxSize(options.maxSize),
          rotation(options.applyRotation ? displayRotation(input.stream(stream)) : 0) {
        const AVCodecParameters* par = input.stream(stream)->codecpar;
        const Size out = converter.outputSize(par->width, par->height);
        asIs = (!options.applyRotation || displayRotation(input.stream(stream)) == 0) &&
               int(out.width) == par->width && int(out.height) == par->height;
        AVStream* st = input.stream(stream);
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) nominalFrame = 1.0 / av_q2d(rate);
        restart();
    }

    static int findVideo(const MediaInput& in) {
        int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0 || (in.stream(index)->disposition & AV_DISPOSITION_ATTACHED_PIC))
            throw VelmoError("The file %1 has no video.", {quotedName(in.path())});
        const AVCodecParameters* par = in.stream(index)->codecpar;
        requireDecodableSize(par->width, par->height, in.path());
        return index;
    }

    // The next decoded picture in presentation order, or nothing at the end.
    std::optional<Decoded> pull() {
        Frame frame = makeFrame();
        // A damaged stream can fail frame after frame; a bounded run keeps that from spinning.
        int errors = 0;
        while (!decoderDone) {
            int rc = avcodec_receive_frame(decoder.get(), frame.get());
            if (rc == 0) {
                int64_t ts = frame->best_effort_timestamp;
                double previous = std::isfinite(lastTime) ? lastTime : -nominalFrame;
                double t = ts != AV_NOPTS_VALUE ? seconds(ts, input.stream(stream)->time_base)
                                                : previous + nominalFrame;
                // Time must advance; a damaged stream that repeats a time stamp gets nudged on.
                if (t <= lastTime) t = lastTime + 1e-6;
                lastTime = t;
                if ((frame->flags & AV_FRAME_FLAG_CORRUPT) || frame->decode_error_flags)
                    noteUndecodable(t);
                else
                    decodedClean = true;
                return Decoded{std::move(frame), t};
            }
            bool again = rc == AVERROR(EAGAIN);
            if (!again && rc != AVERROR_EOF)
                noteUndecodable(std::isfinite(lastTime) ? lastTime : 0.0);
            if (rc == AVERROR_EOF || (again && packetsDone) || (!again && ++errors > 1000)) {
                decoderDone = true;
                break;
            }
            if (again) feed();
        }
        return std::nullopt;
    }

    void feed() {
        while (!packetsDone) {
            if (!input.readPacket(packet.get())) {
                packetsDone = true;
                avcodec_send_packet(decoder.get(), nullptr);
                return;
            }
            if (packet->stream_index != stream) continue;
            decoder->skip_frame = skippable(*packet) ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            int rc = avcodec_send_packet(decoder.get(), packet.get());
            // EAGAIN cannot happen right after receive_frame asked for input; other errors mean
            // a damaged packet, which is skipped.
            if (rc == 0 || rc != AVERROR_INVALIDDATA) return;
            noteUndecodable(packet->pts != AV_NOPTS_VALUE
                                ? seconds(packet->pts, input.stream(stream)->time_base)
                                : (std::isfinite(lastTime) ? lastTime : 0.0));
        }
    }

    void noteUndecodable(double t) {
        if (decodedClean && !undecodable) undecodable = std::max(t, 0.0);
    }

    bool skippable(const AVPacket& p) {
        if (!target || decoder->codec_id != AV_CODEC_ID_H264 || p.pts == AV_NOPTS_VALUE)
            return false;
        const double t = seconds(p.pts, input.stream(stream)->time_base);
        const bool sentLater = latestSent <= *target + kSameTime && t + kSameTime < latestSent;
        if (t <= *target + kSameTime) latestSent = std::max(latestSent, t);
        const double keptFrom = *target - double(cacheLimit) * nominalFrame;
        if (!sentLater || t + kSameTime >= keptFrom) return false;
        // A picture kept from before this one may claim the time of the one skipped.
        skippedBelow = std::max(skippedBelow, keptFrom);
        std::erase_if(passed, [&](const Passed& k) { return k.decoded.time < keptFrom; });
        return true;
    }

    // Moves on one picture; `keep` keeps the one left behind for stepping back to it.
    void step(bool keep = false) {
        if (keep && current && cacheLimit > 0 && current->time >= skippedBelow) {
            const double duration = ahead ? ahead->time - current->time : nominalFrame;
            passed.push_back({std::move(*current), duration});
            std::size_t held = 0;
            for (const auto& p : passed)
                held += bytesOf(p.decoded.frame.get());
            while (passed.size() > 1 && (passed.size() > cacheLimit || held > kCacheBytes)) {
                held -= bytesOf(passed.front().decoded.frame.get());
                passed.pop_front();
            }
        }
        current = std::move(ahead);
        ahead = current ? pull() : std::nullopt;
    }

    void resetDecoder() {
        avcodec_flush_buffers(decoder.get());
        packetsDone = decoderDone = false;
        lastTime = -std::numeric_limits<double>::infinity();
        latestSent = skippedBelow = -std::numeric_limits<double>::infinity();
        current.reset();
        ahead.reset();
        currentDelivered = false;
    }

    void restart() {
        resetDecoder();
        avformat_seek_file(input.get(), stream, std::numeric_limits<int64_t>::min(), 0, 0,
                           AVSEEK_FLAG_BACKWARD);
        current = pull();
        ahead = current ? pull() : std::nullopt;
        if (!current)
            throw VelmoError("The video in %1 is damaged or empty and can't be read.",
                             {quotedName(input.path())});
    }

    // Positions `current` at or before t, starting from a keyframe before it.
    void seekBefore(double t) {
        AVRational tb = input.stream(stream)->time_base;
        for (double back : {0.0, 1.0, 4.0, 16.0}) {
            resetDecoder();
            int64_t ts = int64_t(std::floor((t - back) / av_q2d(tb)));
            if (av_seek_frame(input.get(), stream, ts, AVSEEK_FLAG_BACKWARD) < 0) break;
            current = pull();
            ahead = current ? pull() : std::nullopt;
            if (current && current->time <= t + kSameTime) return;
        }
        restart();
    }

    // The time of the keyframe at or before t, when the index knows it.
    std::optional<double> keyframeBefore(double t) const {
        AVStream* st = input.stream(stream);
        const double tb = av_q2d(st->time_base);
        const int i = av_index_search_timestamp(st, int64_t(t / tb), AVSEEK_FLAG_BACKWARD);
        const AVIndexEntry* e = i >= 0 ? avformat_index_get_entry(st, i) : nullptr;
        if (!e || double(e->timestamp) * tb > t + kSameTime) return std::nullopt;
        return double(e->timestamp) * tb;
    }

    // Whether a converted frame serves a request for `output`.
    bool serves(const VideoFrame& f, VideoReader::Output output) const {
        switch (output) {
        case VideoReader::Output::planes:
            return f.planes || (!asIs && !f.image.isNull());
        case VideoReader::Output::stored:
            return bool(f.stored);
        case VideoReader::Output::bgra:
            break;
        }
        return !f.image.isNull();
    }

    const Cached* cached(double t, VideoReader::Output output) const {
        for (const auto& c : cache)
            if (covers(c.frame.time, c.frame.duration, c.last, t) && serves(c.frame, output))
                return &c;
        return nullptr;
    }

    VideoFrame convert(const Decoded& d, double duration, bool last, VideoReader::Output output) {
        VideoFrame out;
        if (output == VideoReader::Output::planes && asIs) out.planes = planesOf(d.frame.get());
        if (output == VideoReader::Output::stored) {
            Frame ref(av_frame_clone(d.frame.get()));
            if (!ref) throw VelmoError("There is not enough memory to show the video.");
            out.stored = std::make_shared<const Stored>(std::move(ref), maxSize, rotation);
        } else if (!out.planes) {
            out.image = converter.convert(d.frame.get());
        }
        out.time = d.time;
        out.duration = duration;
        if (cacheLimit > 0) {
            cache.push_back({out, last});
            std::size_t held = 0;
            for (const auto& c : cache)
                held += bytesOf(c.frame);
            // Large pictures keep fewer frames: the cache never holds more than kCacheBytes.
            while (cache.size() > 1 && (cache.size() > cacheLimit || held > kCacheBytes)) {
                held -= bytesOf(cache.front().frame);
                cache.pop_front();
            }
        }
        return out;
    }

    VideoFrame deliver(VideoReader::Output output = VideoReader::Output::bgra) {
        currentDelivered = true;
        return convert(*current, ahead ? ahead->time - current->time : nominalFrame, !ahead,
                       output);
    }

    VideoFrame frameAt(double t, VideoReader::Output output) {
        if (!std::isfinite(t)) t = 0;
        if (const Cached* c = cached(t, output)) return c->frame;
        // A picture passed on the way here: converted without moving the decoder back.
        for (const auto& p : passed)
            if (covers(p.decoded.time, p.duration, false, t))
                return convert(p.decoded, p.duration, false, output);
        position(t);
        return deliver(output);
    }

    void position(double t) {
        target = t;
        struct Done {
            std::optional<double>& target;
            ~Done() { target.reset(); }
        } done{target};
        if (!current) restart();
        // Decoding on reaches t unless a keyframe well past the position is nearer: then starting
        // there decodes fewer pictures. Without an index, only nearby times decode on.
        const auto keyframe = keyframeBefore(t);
        bool forward =
            t + kSameTime >= current->time && (keyframe ? *keyframe <= current->time + kDecodeOn
                                                        : t - current->time <= kForwardReach);
        if (!forward) seekBefore(t);
        while (ahead && ahead->time <= t + kSameTime)
            step(true);
    }
};

VideoReader::VideoReader(const MediaFile& file) : VideoReader(file, Options{}) {}

VideoReader::VideoReader(const MediaFile& file, const Options& options)
    : impl_(std::make_unique<Impl>(file, options)) {}

VideoReader::~VideoReader() = default;

VideoFrame VideoReader::frameAt(double seconds, Output output) {
    return impl_->frameAt(seconds, output);
}

std::optional<VideoFrame> VideoReader::next() {
    if (impl_->currentDelivered) impl_->step();
    if (!impl_->current) return std::nullopt;
    return impl_->deliver();
}

void VideoReader::seek(double seconds) {
    impl_->position(std::isfinite(seconds) ? seconds : 0);
    impl_->currentDelivered = false;
}

std::optional<double> VideoReader::damagedAfter() const {
    std::optional<double> at = impl_->input.damagedAfter();
    if (impl_->undecodable && (!at || *impl_->undecodable < *at)) at = impl_->undecodable;
    return at;
}

double VideoReader::duration() const {
    AVStream* st = impl_->input.stream(impl_->stream);
    if (st->duration > 0) return ffmpeg::seconds(st->duration, st->time_base);
    return impl_->input.get()->duration > 0 ? double(impl_->input.get()->duration) / AV_TIME_BASE
                                            : 0;
}

Size VideoReader::outputSize() const {
    const AVCodecParameters* par = impl_->input.stream(impl_->stream)->codecpar;
    return impl_->converter.outputSize(par->width, par->height);
}

double VideoReader::frameRate() const {
    return 1.0 / impl_->nominalFrame;
}

ImageBuffer frameAtTime(const MediaFile& file, double seconds, Size maxSize) {
    VideoReader::Options options;
    options.maxSize = maxSize;
    options.cacheFrames = 0;
    VideoReader reader(file, options);
    return reader.frameAt(seconds).image;
}

} // namespace velmo
