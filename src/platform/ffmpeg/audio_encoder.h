#pragma once

#include "platform/ffmpeg/av_handles.h"
#include "platform/media/movie_writer.h"

#include <functional>
#include <vector>

namespace velmo::ffmpeg {

// One AAC track fed with interleaved float samples placed by time: the first samples go where
// their time says, later small jitter is ignored, real gaps become silence and overlaps are
// trimmed, so the track stays in step with the picture. The last frame is short, so the track holds
// exactly the samples given. Writer thread only.
class AudioEncoder {
public:
    using Write = std::function<void(AVPacket*)>;

    AudioEncoder(AVFormatContext* muxer, const AudioTrackSettings& settings, bool globalHeader);

    AVStream* stream() const { return stream_; }
    void encode(const float* interleaved, int frames, double seconds, const Write& write);
    void finish(const Write& write);

private:
    void push(const float* interleaved, int frames); // nullptr: silence
    void drain(bool all, const Write& write);
    void send(AVFrame* frame, const Write& write);

    AudioTrackSettings settings_;
    Codec ctx_;
    AVStream* stream_ = nullptr;
    std::vector<std::vector<float>> pending_; // planar samples not yet encoded
    int64_t position_ = 0;                    // samples placed so far (time of the next sample)
    int64_t encoded_ = 0;                     // samples handed to the encoder
    Frame frame_ = makeFrame();
    Packet packet_ = makePacket();
};

} // namespace velmo::ffmpeg
