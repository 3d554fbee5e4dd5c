#pragma once

#include "model/geometry.h"
#include "model/time_map.h"
#include "render/composition/rational_time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmo {

class SceneBox;

// What the compositor draws over one stretch of a composition's output. Immutable after creation;
// every instruction of one composition holds the same scene box.
struct VelmoInstruction {
    // Set on an instruction that covers a blended cut's window [at − half, at + half]: the
    // track `track` holds the far side of the jump over that window.
    struct Seam {
        TimeMap::Seam seam;
        double half = 0;
        std::int32_t track = 0;
    };

    VelmoInstruction(TimeSpan range, std::shared_ptr<SceneBox> box, std::int32_t screen,
                     std::optional<std::int32_t> camera, std::optional<Seam> seam);

    TimeSpan timeRange;
    bool enablePostProcessing = false;
    bool containsTweening = true;
    std::vector<std::int32_t> requiredSourceTrackIDs; // screen, camera, seam track
    std::int32_t passthroughTrackID = 0;              // none: every frame is composed
    std::shared_ptr<SceneBox> box;
    std::int32_t screenTrack = 0;
    std::optional<std::int32_t> cameraTrack;
    std::optional<Seam> seam;
};

// How the frames of a composition are made: every frame is drawn by the Velmo compositor.
struct VideoComposition {
    RationalTime frameDuration{1, 60};
    Size renderSize;
    std::vector<VelmoInstruction> instructions;
};

} // namespace velmo
