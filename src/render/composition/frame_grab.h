#pragma once

#include "render/composition/composition.h"
#include "render/composition/velmo_instruction.h"

#include <QImage>

namespace velmo {

// One finished frame of a composition at an output time, drawn at the video composition's render
// size with decoders and a renderer of its own, so it never disturbs a preview that is playing the
// same composition. A time at or past the end gives the last frame. Blocks: call on a worker
// thread. Throws VelmoError when the frame can't be drawn.
QImage grabFrame(const Composition& composition, const VideoComposition& video, double seconds);

} // namespace velmo
