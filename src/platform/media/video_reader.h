#pragma once

#include "model/geometry.h"
#include "platform/media/image_buffer.h"
#include "platform/media/media_file.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

// A decoded picture as it was stored: 8-bit 4:2:0, Rec. 709, the luma plane and the chroma
// plane with Cb and Cr interleaved. A plain value; any thread may read it.
struct YuvPicture {
    int width = 0;
    int height = 0;
    bool fullRange = false;         // 0..255; else luma 16..235, chroma 16..240
    std::vector<std::uint8_t> y;    // width × height, rows `width` apart
    std::vector<std::uint8_t> cbcr; // (width + 1) / 2 pairs per row, (height + 1) / 2 rows
};

// A decoded picture not converted yet, so that the thread that needs the pixels pays for the
// conversion instead of the decoding thread. Immutable; any thread may convert it, at any time.
class StoredPicture {
public:
    virtual ~StoredPicture() = default;
    // The picture as VideoFrame::image would hold it. Throws VelmoError when it can't be
    // converted.
    virtual ImageBuffer toBgra() const = 0;
    // The same fitted inside `fit` as well, keeping its aspect, scaled in the same pass: a
    // picture drawn smaller than it was recorded is never converted at full size.
    virtual ImageBuffer toBgra(Size fit) const = 0;
    // The picture as 8-bit 4:2:0 planes in Rec. 709 limited range, fitted inside `fit` like
    // toBgra(fit): the form an encoder takes, for drawing straight into its pictures. Null when the
    // picture is of another kind (other matrix, bit depth or sampling, or turned), which only
    // toBgra() converts. Throws VelmoError when it can't be converted.
    virtual PlanarPicture toPlanes(Size fit) const = 0;
    // The size toBgra() gives.
    virtual Size size() const = 0;
};

// A decoded picture and the time it is shown.
struct VideoFrame {
    ImageBuffer image; // premultiplied BGRA, BT.709 converted, rotation applied when asked; null
                       // when `planes` holds the picture
    std::shared_ptr<const YuvPicture> planes;    // only when asked for and the picture allows it
    std::shared_ptr<const StoredPicture> stored; // only when asked for
    double time = 0;                             // presentation time in seconds
    double duration = 0; // until the next frame (the nominal frame length for the last one)
};

// Decodes the first video track of a local movie file to premultiplied BGRA.
// One reader belongs to one thread at a time (no internal locking); make one reader per thread.
// Decoding itself uses FFmpeg's codec threads.
class VideoReader {
public:
    // The form frameAt() hands a picture out in. `planes` is honoured when the stored picture is
    // 8-bit 4:2:0 in Rec. 709 (or untagged) and needs no turning or fitting; other pictures come
    // as BGRA. `stored` leaves the conversion to BGRA to the caller.
    enum class Output { bgra, planes, stored };

    struct Options {
        Size maxSize;              // fit inside this size keeping the aspect; {0, 0}: full size
        bool applyRotation = true; // turn frames upright by the track's display rotation
        int threads = 0;           // codec threads; 0 lets FFmpeg choose (all cores)
        int cacheFrames = 8; // recent frames kept for scrubbing back and forth (160 MB at most);
                             // as many decoded pictures passed on the way are kept too, so a
                             // step back does not decode from the keyframe again
    };

    // Opens the movie. Throws VelmoError when it cannot be read or has no video track.
    explicit VideoReader(const MediaFile& file);
    VideoReader(const MediaFile& file, const Options& options);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // The frame showing at `seconds`: the one with PTS ≤ t < next PTS. Earlier than the first
    // frame gives the first frame, later than the last gives the last. Seeks only when needed, so
    // nearby times in either direction are cheap. Throws VelmoError when the file is damaged
    // before any frame could be decoded.
    VideoFrame frameAt(double seconds, Output output = Output::bgra);

    // Sequential decoding for export: the next frame in presentation order, or nothing at the
    // end. Starts at the beginning, or after the frame that frameAt()/seek() last positioned at.
    std::optional<VideoFrame> next();
    // Positions next() so that it returns the frame showing at `seconds` first.
    void seek(double seconds);

    // Where the reading so far found the movie damaged: a stretch that can't be read or decoded,
    // or an end of reading before the end of the file. Nothing while it reads cleanly.
    std::optional<double> damagedAfter() const;

    double duration() const;  // seconds, as the header says (probeMedia() checks cut files)
    Size outputSize() const;  // size of the frames handed out (after rotation and fitting)
    double frameRate() const; // average frames per second, 0 when unknown

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One frame for a thumbnail or a still: opens, decodes the frame at `seconds`, closes.
ImageBuffer frameAtTime(const MediaFile& file, double seconds, Size maxSize = {});

} // namespace velmo
