#pragma once

#include "model/geometry.h"
#include "platform/image_buffer.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace velmo {

// A decoded picture and the time it is shown.
struct VideoFrame {
    ImageBuffer image;   // premultiplied BGRA, BT.709 converted, rotation applied when asked
    double time = 0;     // presentation time in seconds
    double duration = 0; // until the next frame (the nominal frame length for the last one)
};

// Decodes the first video track of a local movie file to premultiplied BGRA.
// One reader belongs to one thread at a time (no internal locking); make one reader per thread.
// Decoding itself uses FFmpeg's codec threads.
class VideoReader {
public:
    struct Options {
        Size maxSize;              // fit inside this size keeping the aspect; {0, 0}: full size
        bool applyRotation = true; // turn frames upright by the track's display rotation
        int threads = 0;           // codec threads; 0 lets FFmpeg choose (all cores)
        int cacheFrames = 8; // recent frames kept for scrubbing back and forth (160 MB at most)
    };

    // Opens the movie. Throws VelmoError when it cannot be read or has no video track.
    explicit VideoReader(const std::filesystem::path& path);
    VideoReader(const std::filesystem::path& path, const Options& options);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The frame showing at `seconds`: the one with PTS ≤ t < next PTS. Earlier than the first
    // frame gives the first frame, later than the last gives the last. Seeks only when needed, so
    // nearby times in either direction are cheap. Throws VelmoError when the file is damaged
    // before any frame could be decoded.
    VideoFrame frameAt(double seconds);

    // Sequential decoding for export: the next frame in presentation order, or nothing at the
    // end. Starts at the beginning, or after the frame that frameAt()/seek() last positioned at.
    std::optional<VideoFrame> next();
    // Positions next() so that it returns the frame showing at `seconds` first.
    void seek(double seconds);

    double duration() const;  // seconds, as the header says (probeMedia() checks cut files)
    Size outputSize() const;  // size of the frames handed out (after rotation and fitting)
    double frameRate() const; // average frames per second, 0 when unknown

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One frame for a thumbnail or a still: opens, decodes the frame at `seconds`, closes.
ImageBuffer frameAtTime(const std::filesystem::path& path, double seconds, Size maxSize = {});

} // namespace velmo
