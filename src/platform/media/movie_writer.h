#pragma once

#include "model/folder_handle.h"
#include "model/geometry.h"
#include "platform/media/image_buffer.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

enum class VideoCodec {
    h264,       // libx264, yuv420p
    hevc,       // libx265, yuv420p, tagged "hvc1"
    prores4444, // prores_ks 4444 with alpha (QuickTime only)
    prores422,  // prores_ks 422 (QuickTime only)
};

enum class MovieContainer { quickTime, mpeg4 };

// Colour description written into the video track (the conversion from BGRA is BT.709 either way).
enum class ColorTags { none, bt709, srgb };

struct VideoSettings {
    VideoCodec codec = VideoCodec::h264;
    int width = 0; // pixels; H.264 and HEVC need even sizes
    int height = 0;
    double frameRate = 60; // expected source frame rate
    // Average bits per second (H.264, HEVC); in real time an H.264 track keeps a constant quality
    // and this is its most. 0: the encoder's default.
    std::int64_t bitRate = 0;
    int keyframeInterval = 0;    // frames between keyframes at most; 0: 2 s of frames
    bool frameReordering = true; // B-frames (H.264, HEVC); capture turns them off
    ColorTags color = ColorTags::bt709;
    int threads = 0;   // encoder threads; 0 lets FFmpeg choose (all cores)
    int lookahead = 0; // frames the rate control looks ahead (H.264, HEVC); 0: the preset's
    // Not in real time (H.264, HEVC): at most this many bits per second over any stretch, beyond
    // a buffer of bufferBits. 0: no ceiling.
    std::int64_t maxRate = 0;
    std::int64_t bufferBits = 0;
};

struct AudioTrackSettings {
    int sampleRate = 48000;
    int channels = 2;
    int bitRate = 192000; // AAC bits per second
};

// Writes a movie from premultiplied BGRA frames and float samples with time stamps.
//
// Every file is made new (never anything already under its name) and written only through the
// descriptor that made it. Normal mode writes a hidden temporary file beside the destination
// (".velmo-export-<UUID>.ext") and moves it over the destination only when finish() succeeds; a
// failure or cancel() leaves the destination as it was and removes the temporary file. Fragmented
// mode (capture files) makes the destination itself, failing when its name is taken, and writes
// straight to it as fragmented QuickTime with a fragment every second and at every
// keyframe, each flushed to disk as it is written, so a killed process still leaves a playable
// file that lacks at most its last seconds; a failed write leaves it cut back to its last whole
// fragment, so what is kept decodes cleanly.
//
// Threads: construct anywhere. Appends and ready checks may come from any threads (each track's
// samples in time order, from one thread at a time); conversion and encoding run on the writer's
// own thread, so appends only copy or hold. finish() after appending has stopped; cancel() at any
// time, also while another thread waits in an append or in finish() (they run one after the other).
// Both block until the file is closed, so call them off the main thread. The failure handler is
// called once, on the writer's thread.
class MovieWriter {
public:
    struct Options {
        // With `folder` set, only the file's name in it is used (a bare name will do).
        std::filesystem::path destination;
        // The destination's folder, opened by the caller (a take folder); unset, the writer
        // opens the destination's parent itself. Files are made in it relative to its
        // descriptor.
        FolderHandle folder;
        MovieContainer container = MovieContainer::quickTime;
        std::optional<VideoSettings> video;
        std::vector<AudioTrackSettings> audio; // AAC tracks, in this order after the video track
        bool fragmented = false;
        // Real time (capture): appends never wait; when the queue is full isReady*() answers no
        // and an append is dropped, and an H.264 track encodes faster while a quarter of the
        // queue waits. Otherwise (export) appends wait for room.
        bool realTime = false;
        int queueFrames = 6; // video frames held before the writer reports not ready
        // ...and at most this many bytes of them (0: no bound but the count); one frame is
        // always taken, however large.
        std::int64_t queueBytes = 0;
        // Name start of the hidden temporary file (normal mode); the destination's extension
        // follows.
        std::string temporaryPrefix = ".velmo-export-";
        // Normal mode: the finished file gets the user's permissions (0666 less the umask)
        // before it takes its name; false keeps it owner-only, for a scratch file.
        bool forUser = true;
        // Fragmented mode: called once, on the writer's thread, when the disk is full; true when
        // it freed space (a reserve given up). The movie then ends there, with everything
        // appended until then written whole, and the writer fails as out of space.
        std::function<bool()> makeRoom;
    };

    enum class Status { writing, completed, failed, cancelled };

    // The frame rate a real-time video track states for a capture of `captureRate` frames a
    // second: twice it, 120 to 200. Its stamps sit on that grid (see appendVideo), fine enough
    // that frames keep their times within a quarter of a capture interval, and below the rates
    // that readers distrust and replace with the average.
    static double realTimeRate(double captureRate);

    // A frame already converted to the video track's own format and size (see prepareVideo()).
    // Immutable and cheap to copy.
    class Picture {
    public:
        bool isNull() const { return !frame_; }
        std::int64_t bytes() const { return bytes_; }

    private:
        friend class MovieWriter;
        std::shared_ptr<const void> frame_;
        std::int64_t bytes_ = 0;
    };

    // Creates the file and the encoders. Throws VelmoError when the file cannot be created or the
    // settings cannot be encoded.
    explicit MovieWriter(const Options& options);
    ~MovieWriter(); // cancels when neither finished nor cancelled
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Non-blocking: whether an append would be accepted right now.
    bool isReadyForVideo() const;
    bool isReadyForAudio(int track) const;

    // Copies the frame (any size: scaled to the track's size) for time `seconds`. Codecs without
    // alpha ignore the fourth byte, so BGRX screen pictures can be passed as they are. Returns
    // false when the frame was dropped: not ready in real-time mode, not later than the previous
    // frame, or the writer is no longer writing. In real-time mode stamps are rounded to the grid
    // of the stated frame rate, so that readers counting in frames see every stamp increase: a
    // frame whose place is taken goes to the next place, one older than the previous is dropped.
    bool appendVideo(const BgraView& frame, double seconds);
    // The same for an immutable picture, which the writer holds until it is encoded instead of
    // copying it.
    bool appendVideo(const ImageBuffer& frame, double seconds);
    // Converts a frame for the video track (any size: scaled to the track's size) on the calling
    // thread, so several threads can convert beside the writer's own. Thread-safe, at any time
    // while the writer lives. Null without a video track or for an empty or oversized frame.
    // Throws VelmoError when memory runs out.
    Picture prepareVideo(const BgraView& frame) const;
    // The same, split over the writer's conversion workers (callers take turns): for a single
    // producer that can't spend several milliseconds of its own thread on each frame.
    Picture prepareVideoInBands(const BgraView& frame) const;
    // The same for a frame that differs from the one `base` was prepared from only inside
    // `changed` (in the frame's pixels): only those parts are converted again, the rest is
    // copied from `base`. A screen where a small part moves then costs a fraction of a frame.
    Picture prepareVideoChange(const BgraView& frame, const Picture& base,
                               const std::vector<Rect>& changed) const;
    // A blank picture of the video track to draw straight into, so a frame needs no conversion:
    // 8-bit planes of the track's size in Rec. 709 limited range, luma then Cb and Cr at half the
    // size each way. Drawn, it is appended as a prepared picture. Null planes when the track
    // takes pictures of another kind (ProRes) or there is no video track. Thread-safe, at any
    // time while the writer lives. Throws VelmoError when memory runs out.
    struct Canvas {
        std::uint8_t* planes[3] = {};
        int strides[3] = {};
        int width = 0;
        int height = 0;
        Picture picture; // the picture the planes belong to
    };
    Canvas videoCanvas() const;
    // Appends a prepared picture without copying it; otherwise as above.
    bool appendVideo(Picture picture, double seconds);
    // Interleaved float samples in the track's format, the first one at `seconds`. Gaps in time
    // are filled with silence and overlaps are trimmed, so the track stays in step with the video.
    bool appendAudio(int track, const float* interleaved, int frames, double seconds);

    // Video frames encoded so far, and how many of them with the faster real-time settings.
    struct VideoCounts {
        std::int64_t encoded = 0;
        std::int64_t fast = 0;
    };
    VideoCounts videoCounts() const;

    // Called once from the writer's thread when encoding or writing fails.
    void setFailureHandler(std::function<void(const std::string& message)> handler);

    Status status() const;
    std::string errorMessage() const; // the failure as a sentence for the user; empty otherwise
    // Whether it failed because the disk (or the user's quota) was full.
    bool outOfSpace() const;

    // Writes what is queued, closes the file and (normal mode) moves it into place. Returns
    // completed, or failed with errorMessage() set; never throws.
    Status finish();
    // Stops at once and removes the file being written.
    void cancel();
    // Whether the entry `name` in `folder` is the file this writer wrote, wherever it was moved
    // after finish(): another user who can write the folder may have put a file of theirs under
    // a name on the way.
    bool wrote(const FolderHandle& folder, const std::string& name) const;

private:
    Picture prepare(const BgraView& frame, bool inBands) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
