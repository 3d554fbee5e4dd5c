#pragma once

#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/picture_converter.h"
#include "platform/media/movie_writer.h"

#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmo::ffmpeg {

// One video track: converts premultiplied BGRA to the codec's pixel format with the BT.709
// matrix, encodes, and hands packets with their stream time stamps to `write`. One frame is held
// back until the next arrives, so every sample gets its real duration. A real-time H.264 track
// that falls behind encodes with faster settings from its next keyframe on, and with the usual
// ones again once it has kept up for a while. Writer thread only, but for converter(), which any
// thread may use.
class VideoEncoder {
public:
    using Write = std::function<void(AVPacket*)>;

    VideoEncoder(AVFormatContext* muxer, const VideoSettings& settings, bool realTime,
                 bool globalHeader);

    AVStream* stream() const { return stream_; }
    // `pts` in ticks of kTimeBase, strictly increasing.
    void encode(const BgraView& frame, int64_t pts, const Write& write);
    // A picture converter() made.
    void encode(Frame picture, int64_t pts, const Write& write);
    void finish(const Write& write);
    // How far the writer is behind: the share (0 to 1) of its queue of pictures that waits.
    void setBacklog(double share) { backlog_ = share; }
    // Whether the faster settings encode now.
    bool fast() const { return fast_; }

    // BGRA to this track's pictures.
    PictureConverter& converter() { return *converter_; }

    static constexpr AVRational kTimeBase{1, 90000};

private:
    static int keyframeInterval(const VideoSettings& settings);
    // An encoder for the settings, fast or as usual; a real-time one capped at the rate starts
    // with `buffered` bits in its buffer (none: as x264 starts).
    Codec open(bool fast, std::optional<double> buffered = std::nullopt) const;
    // Whether the next pictures should be encoded fast, from the backlog at `pts`.
    void pace(int64_t pts);
    // Lets the current encoder write what it holds and goes on with one of the other speed,
    // when that one writes the same parameter sets.
    void changeSpeed(const Write& write);
    void send(AVFrame* frame, const Write& write);
    // Takes a packet's bits from the rate cap's buffer. Ticks of kTimeBase.
    void countBuffered(const AVPacket& packet);
    void fillOpening(int64_t pts, const Write& write);
    void sharpen(AVFrame& frame) const;
    int64_t gridPts(int64_t slot) const;

    VideoSettings settings_;
    bool realTime_ = false;
    bool globalHeader_ = false;
    Codec ctx_;
    AVStream* stream_ = nullptr;
    std::unique_ptr<PictureConverter> converter_;
    Frame held_; // converted, waiting for the next frame's time
    bool holding_ = false;
    int64_t nominal_ = 1; // ticks of one frame at the expected rate
    bool adaptive_ = false; // real-time H.264 that may change its speed
    bool fast_ = false;
    bool wantFast_ = false;
    double backlog_ = 0;
    int64_t calmFrom_ = INT64_MIN; // since when the backlog has been small
    int64_t keyEvery_ = 0; // ticks between keyframes forced in real-time mode: the interval in time
    int64_t lastKey_ = INT64_MIN;
    int64_t openingEnd_ = INT64_MIN;       // real-time mode: the first frames' slots end here
    std::map<int64_t, int64_t> durations_; // pts → duration of frames inside the encoder
    // The rate cap's buffer as the encoders have used it, so that the next one goes on from there
    // instead of a fresh buffer: the bits it holds, and the time of the last picture counted.
    std::optional<double> buffered_;
    int64_t bufferedAt_ = 0;
    Packet packet_ = makePacket();
};

} // namespace velmo::ffmpeg
