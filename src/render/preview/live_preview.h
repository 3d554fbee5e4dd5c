#pragma once

// The fast path of plain playback frames: draws a LiveFrame straight from the decoded video
// planes, without the full renderer's pipeline. Two back ends share this interface: the OpenGL
// one (gl_preview.h) and a CPU one for machines without GL (cpu_preview.h).

#include "render/preview/live_frame.h"
#include "render/preview/video_planes.h"

#include <QImage>
#include <QSize>
#include <functional>

namespace velmo {

class SceneRenderer;
struct RenderScene;

class LivePreview {
public:
    virtual ~LivePreview() = default;

    // Draws `frame` into `out` (premultiplied ARGB, the output size). True: `out` holds the
    // frame and `finish` has run exactly once. False: `out` is unchanged, `finish` never runs and
    // the caller draws the frame with the full renderer. Thread-safe.
    virtual bool draw(const LiveFrame& frame, const VideoPlanes& screen, const VideoPlanes* camera,
                      QImage& out, const std::function<void()>& finish = {}) = 0;

protected:
    // What both back ends need before drawing: planar, complete screen planes, camera planes when
    // the frame has a bubble, and a person mask only with a camera.
    static bool drawable(const LiveFrame& frame, const VideoPlanes& screen,
                         const VideoPlanes* camera, const QImage& out);
};

// One playback frame: through `preview` when the scene allows the fast path and the preview
// draws it, else with the full renderer (also when the preview fails for this frame).
QImage drawPlayback(SceneRenderer& renderer, LivePreview* preview, const VideoPlanes& screen,
                    const VideoPlanes* camera, double t, const RenderScene& scene, QSize out);

} // namespace velmo
