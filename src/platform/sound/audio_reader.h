#pragma once

#include "platform/media/media_file.h"
#include "platform/sound/audio_format.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

// Decodes a time range of chosen audio tracks of a local file, mixed by summing, into one
// requested format, in chunks: the caller checks its own cancellation between chunks.
// One reader belongs to one thread at a time; make one reader per thread.
class AudioReader {
public:
    struct Options {
        AudioFormat format;        // what read() hands out
        std::vector<int> trackIds; // MediaTrack::id of the tracks to mix; empty: every audio track
        double start = 0;          // seconds
        std::optional<double> length; // seconds; absent: to the end of the file
        int chunkFrames = 4096;       // sample frames per chunk at most
    };

    // Throws VelmoError when the file cannot be read, has no audio or a chosen track is missing.
    AudioReader(const MediaFile& file, const Options& options);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // The next chunk, or nothing when the range is done. Tracks that start late or end early
    // contribute silence there. Channels are converted with FFmpeg's downmix, normalised so a
    // full-scale track stays within full scale; int16 output is clipped after summing. Throws
    // VelmoError when the file is damaged (a truncated file simply ends early).
    std::optional<AudioChunk> read();

    const AudioFormat& format() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace velmo
