#pragma once

#include "platform/ffmpeg/av_handles.h"
#include "platform/ffmpeg/descriptor_input.h"
#include "platform/media/media_file.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace velmo::ffmpeg {

// A local movie, audio or picture file opened for demuxing with the safety rules every reader
// shares: regular local files only (no devices or FIFOs that could block), opened once and read
// through that descriptor, a take's own files never through a link, no other file or protocol
// opened from inside (a fixed list of container formats: no playlists, concatenation or pipe
// demuxers), and a time limit on the header so a hostile file cannot hang us.
// One owner thread; not shared.
class MediaInput {
public:
    // Throws VelmoError with a sentence naming the file when it is missing, not a supported
    // container, damaged or empty; PlantedMediaError when a take's own file is a link.
    explicit MediaInput(const MediaFile& file);

    AVFormatContext* get() const { return ctx_.get(); }
    AVStream* stream(int index) const { return ctx_->streams[index]; }
    const std::filesystem::path& path() const { return path_; }
    std::uintmax_t fileSize() const { return size_; }

    // A decoder for one stream, with FFmpeg's codec threads (0: as many as cores) and a pixel
    // limit. Throws VelmoError when the codec is unsupported.
    Codec openDecoder(int streamIndex, int threads) const;

    // Sentences for the user, naming the file.
    std::string damaged() const;
    std::string unsupported() const;

    // Reads on: the next packet or false at the end of the file or on a read error, which for a
    // damaged or cut-off file means the end of what can be read. Packets flagged corrupt are
    // skipped.
    bool readPacket(AVPacket* packet);

    // Where readPacket() found the file damaged or cut off: the end of the last packet read
    // cleanly before a corrupt or unreadable one, or before the end of a file whose structure is
    // broken (overwritten or cut off). Nothing while the file reads cleanly.
    std::optional<double> damagedAfter() const { return damagedAfter_; }
    // Whether the file's structure is broken (overwritten or cut off), known from the start.
    bool broken() const { return brokenAt_.has_value(); }

private:
    static int interrupted(void* self);
    void noteDamage();
    // Where a QuickTime file's readable structure ends: where its chain of boxes breaks, or the
    // end of the file when its last box is cut off; nothing when it is whole or the file is of
    // another kind.
    std::optional<std::int64_t> walkBoxes() const;

    std::optional<double> damagedAfter_;
    std::optional<std::int64_t> brokenAt_; // where the file's structure breaks, if it does
    double readUntil_ = 0;                 // the end of the packets read so far, in seconds

    std::filesystem::path path_;
    std::uintmax_t size_ = 0;
    int fd_ = -1; // owned by io_
    std::chrono::steady_clock::time_point deadline_;
    DescriptorInput io_; // outlives the demuxer reading it
    FormatInput ctx_;
};

// Seconds of a stream time stamp.
double seconds(int64_t ts, AVRational timeBase);
// The id a track is known by (MediaTrack::id): QuickTime's track id, else stream index + 1.
int trackId(const AVFormatContext* ctx, const AVStream* stream);
// Clockwise display rotation of a video stream in quarter turns, as degrees 0, 90, 180 or 270.
int displayRotation(const AVStream* stream);

} // namespace velmo::ffmpeg
