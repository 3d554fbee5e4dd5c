#pragma once

// Makes preview frames one at a time: decodes the source frames an output time needs and draws
// them through the compositor's work. The decoders stay open across seeks and item rebuilds (keyed
// by file and track), so moving around a take never reopens its movie, and each keeps its last
// few frames so a step back does not decode a whole group of pictures. The source frames of the
// last frame are kept, so it can be drawn again (a changed scene or size) without decoding.
//
// Threads: one thread at a time (the player's video thread).

#include "platform/video_reader.h"
#include "render/composition/composition.h"
#include "render/composition/composition_video_reader.h"
#include "render/composition/velmo_instruction.h"
#include "render/scene/scene_renderer.h"

#include <QImage>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmo {

class PreviewFrames {
public:
    PreviewFrames() = default;
    PreviewFrames(const PreviewFrames&) = delete;
    PreviewFrames& operator=(const PreviewFrames&) = delete;

    // The frame at output time `t` (exactly, no snapping) of `asset` drawn by `video`. Nothing when
    // no instruction covers t or the screen has no frame there; throws VelmoError when a source
    // cannot be decoded.
    std::optional<QImage> frameAt(const Composition& asset, const VideoComposition& video,
                                  RationalTime t);
    // The last frame made by frameAt, drawn again by `video` from the same source frames.
    std::optional<QImage> redraw(const VideoComposition& video);

    // Forgets decoders of files that `asset` no longer uses.
    void keepOnly(const Composition& asset);

private:
    ImageBuffer decode(const std::filesystem::path& file, std::int32_t track, double seconds);

    std::map<std::pair<std::filesystem::path, std::int32_t>, std::unique_ptr<VideoReader>>
        decoders_;
    std::optional<FrameRequest> last_;
    SceneRenderer renderer_;
};

// The instruction of `video` that covers t, or none.
std::optional<std::size_t> instructionAt(const VideoComposition& video, RationalTime t);

} // namespace velmo
