#include "platform/sound/audio_reader.h"

#include "model/velmo_error.h"
#include "platform/ffmpeg/media_input.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {

using namespace ffmpeg;

namespace {

// Decoded time stamps wander by a few samples; only larger steps are gaps or overlaps.
constexpr double kJitter = 0.02;
constexpr double kPreRoll = 0.1;
// A track with nothing decoded this far behind the file position has a gap there.
constexpr double kLag = 2.0;

// One chosen track: its decoder, its resampler to the output format, and the samples decoded
// but not yet handed out, in output frames counted from the start of the range.
struct Track {
    int stream = -1;
    Codec decoder;
    Swr resampler;
    int inRate = 0, inFormat = -1;
    AVChannelLayout inLayout{};
    std::vector<float> samples;                        // interleaved, output format, from `base`
    int64_t base = 0;                                  // output frame of samples[0]
    int64_t end = std::numeric_limits<int64_t>::max(); // output frame where the track stops
    bool finished = false;
    bool started = false; // a frame has been placed

    int64_t filled(int channels) const { return base + int64_t(samples.size()) / channels; }
    ~Track() { av_channel_layout_uninit(&inLayout); }
};

} // namespace

struct AudioReader::Impl {
    MediaInput input;
    Options options;
    std::vector<std::unique_ptr<Track>> tracks;
    Packet packet = makePacket();
    Frame frame = makeFrame();
    bool packetsDone = false;
    int64_t position = 0; // output frames handed out
    int64_t limit = std::numeric_limits<int64_t>::max();
    double demuxed = 0; // latest packet time read, seconds from the range start
    std::vector<float> converted;

    Impl(const MediaFile& file, const Options& o) : input(file), options(o) {
        const std::filesystem::path& path = file.path();
        const AudioFormat& f = options.format;
        if (f.sampleRate < 1000 || f.sampleRate > 384000 || f.channels < 1 || f.channels > 16 ||
            options.chunkFrames < 1 || !std::isfinite(options.start))
            throw VelmoError("The requested sound format can't be produced.");
        options.start = std::max(0.0, options.start);
        if (options.length) {
            if (!std::isfinite(*options.length) || *options.length < 0)
                throw VelmoError("The requested sound range is invalid.");
            limit = std::llround(*options.length * f.sampleRate);
        }
        AVFormatContext* ctx = input.get();
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            AVStream* st = ctx->streams[i];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            const auto& ids = options.trackIds;
            if (!ids.empty() && std::find(ids.begin(), ids.end(), trackId(ctx, st)) == ids.end())
                continue;
            auto t = std::make_unique<Track>();
            t->stream = int(i);
            t->decoder = input.openDecoder(int(i), 1);
            // Cut the decoder's padding after the stored duration, so a file reads back with
            // exactly the samples it was written with.
            if (st->duration > 0) {
                double start =
                    st->start_time != AV_NOPTS_VALUE ? seconds(st->start_time, st->time_base) : 0;
                double endSeconds = start + seconds(st->duration, st->time_base) - options.start;
                t->end = std::max<int64_t>(0, std::llround(endSeconds * f.sampleRate));
            }
            tracks.push_back(std::move(t));
            ctx->streams[i]->discard = AVDISCARD_DEFAULT;
        }
        if (tracks.empty()) {
            if (options.trackIds.empty())
                throw VelmoError("The file %1 has no sound.", {quotedName(path)});
            throw VelmoError("The chosen sound track isn't in %1.", {quotedName(path)});
        }
        if (tracks.size() != options.trackIds.size() && !options.trackIds.empty())
            throw VelmoError("The chosen sound track isn't in %1.", {quotedName(path)});
        for (unsigned i = 0; i < ctx->nb_streams; ++i) {
            bool chosen = std::any_of(tracks.begin(), tracks.end(),
                                      [&](const auto& t) { return t->stream == int(i); });
            if (!chosen) ctx->streams[i]->discard = AVDISCARD_ALL;
        }
        // Start decoding a little early: a lapped codec's first frame after a seek is not yet
        // right, and what lies before the range is trimmed anyway.
        if (options.start > 0)
            av_seek_frame(ctx, -1, int64_t(std::max(0.0, options.start - kPreRoll) * AV_TIME_BASE),
                          AVSEEK_FLAG_BACKWARD);
    }

    Track* trackFor(int stream) {
        for (auto& t : tracks)
            if (t->stream == stream) return t.get();
        return nullptr;
    }

    void setUpResampler(Track& t, const AVFrame* f) {
        if (t.resampler && f->sample_rate == t.inRate && f->format == t.inFormat &&
            av_channel_layout_compare(&f->ch_layout, &t.inLayout) == 0)
            return;
        const AudioFormat& out = options.format;
        av_channel_layout_uninit(&t.inLayout);
        if (av_channel_layout_copy(&t.inLayout, &f->ch_layout) < 0)
            throw VelmoError(input.damaged());
        // Some files name only a channel count; the usual layout for it serves.
        if (t.inLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&t.inLayout, t.inLayout.nb_channels);
        if (f->ch_layout.nb_channels < 1 || f->ch_layout.nb_channels > 64 || f->sample_rate < 1 ||
            f->sample_rate > 768000)
            throw VelmoError(input.damaged());
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, out.channels);
        SwrContext* raw = nullptr;
        int rc =
            swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, out.sampleRate, &t.inLayout,
                                AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        t.resampler.reset(raw);
        if (rc < 0 || !raw) throw VelmoError(input.damaged());
        // Downmixing averages instead of adding channels up, so a full-scale stereo track does
        // not clip in mono.
        av_opt_set_double(raw, "rematrix_maxval", 1.0, 0);
        if (swr_init(raw) < 0) throw VelmoError(input.damaged());
        t.inRate = f->sample_rate;
        t.inFormat = f->format;
    }

    // Places `frames` converted samples at output frame `at` (by time stamp): the first frame
    // and real gaps follow the time stamp, small jitter is ignored, overlaps and what lies before
    // the samples already placed are trimmed, and nothing goes past the track's end.
    void place(Track& t, const float* data, int64_t frames, std::optional<int64_t> at) {
        const int ch = options.format.channels;
        const int64_t next = t.filled(ch);
        int64_t where = next;
        if (at &&
            (!t.started || std::abs(double(*at - next)) > kJitter * options.format.sampleRate))
            where = *at;
        if (where < next) {
            int64_t skip = std::min(frames, next - where);
            data += skip * ch;
            frames -= skip;
            where = next;
        }
        frames = std::clamp<int64_t>(t.end - where, 0, frames);
        if (frames == 0) return;
        // Jitter is judged against samples really placed, not against frames trimmed away.
        t.started = true;
        if (where > next)
            t.samples.resize(t.samples.size() + std::size_t((where - next) * ch), 0.0f);
        t.samples.insert(t.samples.end(), data, data + frames * ch);
    }

    void decoded(Track& t, AVFrame* f) {
        setUpResampler(t, f);
        const AudioFormat& out = options.format;
        int capacity = swr_get_out_samples(t.resampler.get(), f->nb_samples);
        if (capacity < 0) throw VelmoError(input.damaged());
        converted.resize(std::size_t(capacity) * std::size_t(out.channels));
        uint8_t* outData[1] = {reinterpret_cast<uint8_t*>(converted.data())};
        int n = swr_convert(t.resampler.get(), outData, capacity,
                            const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (n < 0) throw VelmoError(input.damaged());
        std::optional<int64_t> at;
        if (f->best_effort_timestamp != AV_NOPTS_VALUE) {
            double sec = seconds(f->best_effort_timestamp, input.stream(t.stream)->time_base);
            at = std::llround((sec - options.start) * out.sampleRate);
        }
        place(t, converted.data(), n, at);
    }

    void receive(Track& t) {
        for (;;) {
            int rc = avcodec_receive_frame(t.decoder.get(), frame.get());
            if (rc == AVERROR_EOF) {
                t.finished = true;
                return;
            }
            if (rc < 0) return; // EAGAIN, or a damaged frame that is skipped
            decoded(t, frame.get());
            av_frame_unref(frame.get());
        }
    }

    // Reads one packet into its track; false at the end of the file.
    bool pump() {
        if (packetsDone) return false;
        if (!input.readPacket(packet.get())) {
            packetsDone = true;
            for (auto& t : tracks) {
                avcodec_send_packet(t->decoder.get(), nullptr);
                receive(*t);
                t->finished = true;
            }
            return false;
        }
        Track* t = trackFor(packet->stream_index);
        if (!t) return true;
        if (packet->pts != AV_NOPTS_VALUE)
            demuxed = std::max(demuxed, seconds(packet->pts, input.stream(t->stream)->time_base) -
                                            options.start);
        if (avcodec_send_packet(t->decoder.get(), packet.get()) >= 0) receive(*t);
        // Tracks with nothing this far back have a gap: let the mix go on with silence there.
        int64_t quiet = std::llround((demuxed - kLag) * options.format.sampleRate);
        for (auto& other : tracks) {
            int64_t have = other->filled(options.format.channels);
            if (!other->finished && have < quiet) {
                int64_t upTo = std::min(quiet, other->end);
                if (upTo > have)
                    other->samples.resize(other->samples.size() +
                                              std::size_t((upTo - have) * options.format.channels),
                                          0.0f);
            }
        }
        return true;
    }

    std::optional<AudioChunk> read() {
        const int ch = options.format.channels;
        const int64_t want = std::min<int64_t>(options.chunkFrames, limit - position);
        if (want <= 0) return std::nullopt;
        auto ready = [&] {
            for (auto& t : tracks)
                if (!t->finished && t->filled(ch) < std::min(position + want, t->end)) return false;
            return true;
        };
        while (!ready() && pump()) {
        }
        int64_t frames = want;
        int64_t furthest = position;
        for (auto& t : tracks) {
            int64_t have = t->filled(ch);
            furthest = std::max(furthest, have);
            if (!t->finished) frames = std::min(frames, have - position);
        }
        if (std::all_of(tracks.begin(), tracks.end(), [](const auto& t) { return t->finished; }))
            frames = std::min(frames, furthest - position);
        if (frames <= 0) return std::nullopt;

        AudioChunk chunk;
        chunk.time = double(position) / options.format.sampleRate;
        chunk.frames = frames;
        std::vector<float> mix(std::size_t(frames * ch), 0.0f);
        for (auto& t : tracks) {
            // Samples before `position` were handed out already.
            int64_t from = position - t->base;
            int64_t available = int64_t(t->samples.size()) / ch - from;
            int64_t n = std::clamp<int64_t>(available, 0, frames);
            const float* src = t->samples.data() + from * ch;
            for (int64_t i = 0; i < n * ch; ++i)
                mix[std::size_t(i)] += src[i];
            int64_t drop = std::clamp<int64_t>(from + frames, 0, int64_t(t->samples.size()) / ch);
            t->samples.erase(t->samples.begin(), t->samples.begin() + drop * ch);
            t->base += drop;
            if (t->base < position + frames) t->base = position + frames;
        }
        position += frames;
        if (options.format.type == SampleType::float32) {
            chunk.floats = std::move(mix);
        } else {
            chunk.shorts.resize(mix.size());
            for (std::size_t i = 0; i < mix.size(); ++i)
                chunk.shorts[i] =
                    std::int16_t(std::lrint(std::clamp(mix[i], -1.0f, 1.0f) * 32767.0f));
        }
        return chunk;
    }
};

AudioReader::AudioReader(const MediaFile& file, const Options& options)
    : impl_(std::make_unique<Impl>(file, options)) {}

AudioReader::~AudioReader() = default;

std::optional<AudioChunk> AudioReader::read() {
    return impl_->read();
}

const AudioFormat& AudioReader::format() const {
    return impl_->options.format;
}

} // namespace velmo
