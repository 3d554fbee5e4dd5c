/*
 * Mixes lanes of timed segments into one interleaved float stream, a chunk per read(). For each
 * lane, read() finds the segments that overlap the chunk, works out a gain per frame from the
 * lane's volume, and has a SegmentStream add its samples to the zeroed chunk. The stream pulls
 * from an AudioReader, by way of an AudioStretcher when the speed differs, into a buffer. Segment
 * starts and lengths count output frames, while source positions are in seconds. Reading only
 * moves forward, and each lane's segments must be in start order.
 */
#include "platform/sound/audio_mixdown.h"

#include "model/velmo_error.h"
#include "platform/sound/audio_reader.h"
#include "platform/sound/audio_stretch.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace velmo {

namespace {

// The samples of one segment from a given output frame on: exactly `total` frames, padded with
// silence when the source ends early (or cannot be read, unless `strict`) and trimmed when it
// gives more. Strict, a source that can't be read throws its reader's VelmoError.
class SegmentStream {
public:
    SegmentStream(const AudioMixdown::Segment& s, std::int64_t skip, int sampleRate, int channels,
                  bool strict)
        : channels_(channels), total_(s.length - skip), strict_(strict) {
        // Source seconds per output second: 96000 frames at 48000 Hz last 2 s, so a sourceLength
        // of 3 gives a rate of 1.5. Skipping 24000 of those frames then starts 0.75 s into the
        // source.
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
            if (strict_) throw;
            reader_.reset(); // unreadable source: silence
        }
        // With an empty tempoChain there is nothing to stretch, and samples go straight from the
        // reader to the buffer.
        if (reader_ && !tempoChain(rate).empty())
            stretcher_ = std::make_unique<AudioStretcher>(rate, sampleRate, channels);
    }

    // Adds `frames` frames to `mix`, each scaled by gains[i].
    void mixInto(float* mix, int frames, const std::vector<float>& gains) {
        const std::size_t need = std::size_t(frames) * channels_;
        while (pending_.size() - used_ < need && !ended_)
            pull();
        for (int i = 0; i < frames; ++i) {
            if (produced_ >= total_) break;
            const std::size_t at = used_ + std::size_t(i) * channels_;
            // The source ran out: the rest of the mix is left as it is, which amounts to silence
            // from this segment.
            if (at + channels_ > pending_.size()) break;
            for (int c = 0; c < channels_; ++c)
                mix[std::size_t(i) * channels_ + c] += pending_[at + c] * gains[std::size_t(i)];
        }
        // Clamping keeps used_ within the buffer, so the unsigned subtraction in the loop above
        // can't wrap around.
        used_ = std::min(pending_.size(), used_ + need);
        produced_ += frames;
        // Erasing moves the remaining samples, so it waits until more than 65536 floats are spent
        // instead of running on every call.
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
            if (strict_) throw;
            chunk.reset(); // a damaged source ends here
        }
        if (!chunk) {
            // An empty push makes the stretcher hand over the tail it still holds. The result
            // doesn't matter, as the stream ends either way.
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
    bool strict_;
    std::int64_t produced_ = 0;
    std::unique_ptr<AudioReader> reader_;
    std::unique_ptr<AudioStretcher> stretcher_;
    std::vector<float> pending_;
    // Floats at the front of pending_ that are already mixed.
    std::size_t used_ = 0;
    bool ended_ = false;
};

struct LaneState {
    AudioMixdown::Lane lane;
    std::size_t next = 0; // first segment that may still play
    // SIZE_MAX matches no segment index, so the first overlap opens a stream.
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
    bool strict = false;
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
    // At least one frame per chunk, or read() would never advance.
    impl_->chunkFrames = std::max(chunkFrames, 1);
}

AudioMixdown::~AudioMixdown() = default;

AudioFormat AudioMixdown::format() const {
    return {impl_->sampleRate, impl_->channels, SampleType::float32};
}

std::optional<AudioChunk> AudioMixdown::read() {
    Impl& m = *impl_;
    if (m.position >= m.length) return std::nullopt;
    // The last chunk may be shorter: a length of 10000 with chunks of 4096 gives 4096, 4096 and
    // 1808.
    const auto frames = int(std::min<std::int64_t>(m.chunkFrames, m.length - m.position));
    AudioChunk chunk;
    // Chunk time counts from the start of the mixed range, whereas the volume below is looked up
    // at the absolute frame, m.start included.
    chunk.time = double(m.position) / m.sampleRate;
    chunk.frames = frames;
    chunk.floats.assign(std::size_t(frames) * m.channels, 0.0f);
    const std::int64_t from = m.start + m.position, to = from + frames;
    std::vector<float> gains;
    for (LaneState& lane : m.lanes) {
        const auto& segments = lane.lane.segments;
        // Segments that end at or before this chunk are passed for good. One that reaches beyond
        // the chunk stays at `next` and is visited again by the following read().
        while (lane.next < segments.size() &&
               segments[lane.next].start + segments[lane.next].length <= from)
            ++lane.next;
        for (std::size_t i = lane.next; i < segments.size() && segments[i].start < to; ++i) {
            const Segment& s = segments[i];
            // For a chunk from 4096 to 8192 and a segment starting at 6000 with length 10000, a is
            // 6000 and b is 8192: 2192 frames, mixed in from frame 1904 of the chunk.
            const std::int64_t a = std::max(s.start, from), b = std::min(s.start + s.length, to);
            if (b <= a) continue;
            // The stream is kept between chunks so that the source is read on without a new seek.
            // The skip is above zero when the range begins inside the segment.
            if (lane.streamFor != i) {
                lane.stream = std::make_unique<SegmentStream>(s, a - s.start, m.sampleRate,
                                                              m.channels, m.strict);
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

void AudioMixdown::refuseUnreadable() {
    // Streams take this flag when they are opened, so it must be set before the first read() to
    // cover every segment.
    impl_->strict = true;
}

void AudioMixdown::setVolumes(std::vector<VolumeAutomation> volumes) {
    // Volumes match lanes by index; lanes without an entry go back to a default one, and extra
    // entries are ignored. Open streams carry on, with the new gains from the next read().
    for (std::size_t i = 0; i < impl_->lanes.size(); ++i)
        impl_->lanes[i].lane.volume = i < volumes.size() ? volumes[i] : VolumeAutomation{};
}

} // namespace velmo
