/*
 * Sets up an instruction and derives its list of source tracks: the screen always leads, and the
 * camera and the blended cut's track are appended only when present.
 */
#include "render/composition/velmo_instruction.h"

namespace velmo {

VelmoInstruction::VelmoInstruction(TimeSpan range, std::shared_ptr<SceneBox> sceneBox,
                                   std::int32_t screen, std::optional<std::int32_t> camera,
                                   std::optional<Seam> seamWindow)
    : timeRange(range), box(std::move(sceneBox)), screenTrack(screen), cameraTrack(camera),
      seam(seamWindow) {
    requiredSourceTrackIDs.push_back(screen);
    if (camera) requiredSourceTrackIDs.push_back(*camera);
    if (seam) requiredSourceTrackIDs.push_back(seam->track);
}

} // namespace velmo
