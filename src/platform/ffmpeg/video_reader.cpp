#include "platform/video_reader.h"

#include "model/velmo_error.h"
#include "platform/ffmpeg/frame_converter.h"
#include "platform/ffmpeg/media_input.h"

#include <cmath>
#include <deque>
#include <limits>

namespace velmo {

using namespace ffmpeg;

namespace {

// Decoding forward is cheaper than seeking when the target is this close.
constexpr double kForwardReach = 2.0;
// Times closer than this are the same instant: seconds as doubles cannot hit tick times exactly.
constexpr double kSameTime = 1e-7;
// Scrubbing 4K frames would otherwise hold hundreds of megabytes.
constexpr std::size_t kCacheBytes = 160u << 20;

struct Decoded {
    Frame frame;
    double time = 0;
};

struct Cached {
    VideoFrame frame;
    bool last = false;
};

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

    Impl(const std::filesystem::path& path, const Options& options)
        : input(path), stream(findVideo(input)),
          decoder(input.openDecoder(stream, options.threads)),
          converter(options.maxSize,
                    options.applyRotation ? displayRotation(input.stream(stream)) : 0),
          cacheLimit(std::size_t(std::max(0, options.cacheFrames))) {
        AVStream* st = input.stream(stream);
        AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) nominalFrame = 1.0 / av_q2d(rate);
        restart();
    }

    static int findVideo(const MediaInput& in) {
        int index = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0 || (in.stream(index)->disposition & AV_DISPOSITION_ATTACHED_PIC))
            throw VelmoError("The file " + quotedName(in.path()) + " has no video.");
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
                return Decoded{std::move(frame), t};
            }
            bool again = rc == AVERROR(EAGAIN);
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
            int rc = avcodec_send_packet(decoder.get(), packet.get());
            // EAGAIN cannot happen right after receive_frame asked for input; other errors mean
            // a damaged packet, which is skipped.
            if (rc == 0 || rc != AVERROR_INVALIDDATA) return;
        }
    }

    void step() {
        current = std::move(ahead);
        ahead = current ? pull() : std::nullopt;
    }

    void resetDecoder() {
        avcodec_flush_buffers(decoder.get());
        packetsDone = decoderDone = false;
        lastTime = -std::numeric_limits<double>::infinity();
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
            throw VelmoError("The video in " + quotedName(input.path()) +
                             " is damaged or empty and can't be read.");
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

    // Whether the keyframe before t is the one before the current position, so decoding on
    // reaches t without a seek.
    bool sameKeyframe(double t) const {
        AVStream* st = input.stream(stream);
        double tb = av_q2d(st->time_base);
        int a = av_index_search_timestamp(st, int64_t(t / tb), AVSEEK_FLAG_BACKWARD);
        int b = av_index_search_timestamp(st, int64_t(current->time / tb), AVSEEK_FLAG_BACKWARD);
        return a >= 0 && a == b;
    }

    const Cached* cached(double t) const {
        for (const auto& c : cache) {
            double start = c.frame.time;
            if (t + kSameTime >= start && (c.last || t + kSameTime < start + c.frame.duration))
                return &c;
        }
        return nullptr;
    }

    VideoFrame deliver() {
        VideoFrame out;
        out.image = converter.convert(current->frame.get());
        out.time = current->time;
        out.duration = ahead ? ahead->time - current->time : nominalFrame;
        currentDelivered = true;
        if (cacheLimit > 0) {
            cache.push_back({out, !ahead});
            auto bytes = [](const Cached& c) {
                return std::size_t(c.frame.image.stride()) * std::size_t(c.frame.image.height());
            };
            std::size_t held = 0;
            for (const auto& c : cache)
                held += bytes(c);
            // Large pictures keep fewer frames: the cache never holds more than kCacheBytes.
            while (cache.size() > 1 && (cache.size() > cacheLimit || held > kCacheBytes)) {
                held -= bytes(cache.front());
                cache.pop_front();
            }
        }
        return out;
    }

    VideoFrame frameAt(double t) {
        if (!std::isfinite(t)) t = 0;
        if (const Cached* c = cached(t)) return c->frame;
        position(t);
        return deliver();
    }

    void position(double t) {
        if (!current) restart();
        bool forward = t + kSameTime >= current->time &&
                       (t - current->time <= kForwardReach || sameKeyframe(t));
        if (!forward) seekBefore(t);
        while (ahead && ahead->time <= t + kSameTime)
            step();
    }
};

VideoReader::VideoReader(const std::filesystem::path& path) : VideoReader(path, Options{}) {}

VideoReader::VideoReader(const std::filesystem::path& path, const Options& options)
    : impl_(std::make_unique<Impl>(path, options)) {}

VideoReader::~VideoReader() = default;

VideoFrame VideoReader::frameAt(double seconds) {
    return impl_->frameAt(seconds);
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

ImageBuffer frameAtTime(const std::filesystem::path& path, double seconds, Size maxSize) {
    VideoReader::Options options;
    options.maxSize = maxSize;
    options.cacheFrames = 0;
    VideoReader reader(path, options);
    return reader.frameAt(seconds).image;
}

} // namespace velmo
