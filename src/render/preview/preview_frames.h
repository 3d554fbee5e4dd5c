#pragma once

// Decodes the source frames that preview frames are drawn from. The decoders stay open across
// seeks and item rebuilds (keyed by file and track), so moving around a take never reopens its
// movie, and each keeps its last few frames and the pictures it passed on the way, so a step back
// does not decode a whole group of pictures.
//
// Threads: one thread at a time (the player's video thread).

#include "platform/media/video_reader.h"
#include "render/composition/composition.h"
#include "render/composition/velmo_instruction.h"
#include "render/preview/video_planes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace velmo {

// The source frames of one output frame: pictures, pictures still to convert (the drawing thread
// converts them), or planes for the live fast path. A plain value; any thread may read it.
struct SourceFrames {
    RationalTime time; // output time
    std::map<std::int32_t, ImageBuffer> images;
    std::map<std::int32_t, std::shared_ptr<const StoredPicture>> stored;
    std::map<std::int32_t, std::shared_ptr<const VideoPlanes>> planes;
};

class PreviewFrames {
public:
    PreviewFrames() = default;
    PreviewFrames(const PreviewFrames&) = delete;
    PreviewFrames& operator=(const PreviewFrames&) = delete;

    // The source frames of output time `t` (exactly, no snapping) of `asset` as `video` needs
    // them, in the form `output` asks for where the movie allows. Nothing when no instruction
    // covers t; throws VelmoError when a source cannot be decoded.
    std::optional<SourceFrames> sourcesAt(const Composition& asset, const VideoComposition& video,
                                          RationalTime t, VideoReader::Output output);

    // Forgets decoders of files that `asset` no longer uses.
    void keepOnly(const Composition& asset);

private:
    VideoReader& decoder(const MediaFile& file, std::int32_t track);

    std::map<std::pair<MediaFile, std::int32_t>, std::unique_ptr<VideoReader>> decoders_;
};

// The instruction of `video` that covers t, or none.
std::optional<std::size_t> instructionAt(const VideoComposition& video, RationalTime t);

} // namespace velmo
