#pragma once

// The live preview drawn with QPainter, for machines where no GL context can be made.
// Keeps no state; any thread may draw.

#include "render/preview/live_preview.h"

namespace velmo {

class CpuPreview final : public LivePreview {
public:
    bool draw(const LiveFrame& frame, const VideoPlanes& screen, const VideoPlanes* camera,
              QImage& out, const std::function<void()>& finish = {}) override;
};

} // namespace velmo
