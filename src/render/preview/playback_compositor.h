#pragma once

// Draws preview frames from their source frames. While the scene is live (the editor plays) and
// the frame allows it, the live preview draws it straight from the decoded planes; every other
// frame goes through the full compositor, exactly as an export draws it.
//
// Threads: one thread at a time (each compositor has its own renderer); the live preview is
// shared and thread-safe.

#include "render/composition/velmo_instruction.h"
#include "render/preview/live_preview.h"
#include "render/preview/preview_frames.h"
#include "render/scene/scene_renderer.h"

#include <QImage>
#include <optional>

namespace velmo {

class PlaybackCompositor {
public:
    // `live` may be null: then every frame takes the full compositor.
    explicit PlaybackCompositor(LivePreview* live = nullptr) : live_(live) {}
    PlaybackCompositor(const PlaybackCompositor&) = delete;
    PlaybackCompositor& operator=(const PlaybackCompositor&) = delete;

    // The frame at the sources' time drawn by `video`; nothing when no instruction covers it or
    // the screen has no frame there. `at`: the scene's time instead (a paused playhead between
    // two frames, so an item that starts there shows), when the sources' instruction covers it.
    std::optional<QImage> draw(const VideoComposition& video, const SourceFrames& sources,
                               std::optional<double> at = std::nullopt);

private:
    std::optional<QImage> fast(const VelmoInstruction& instruction, const SourceFrames& sources,
                               RationalTime t, QSize out);

    SceneRenderer renderer_;
    LivePreview* live_;
};

} // namespace velmo
