#pragma once

#include "platform/process/serial_queue.h"
#include "render/composition/composition_video_reader.h"
#include "render/composition/velmo_instruction.h"
#include "render/scene/scene_renderer.h"

#include <QImage>
#include <QSize>
#include <memory>
#include <optional>

namespace velmo {

// Draws every frame of a composition from its instruction's scene: the plain frame at the time
// map's source time, both sides of a blended cut mixed inside its window, two looks crossed over
// at a look-section boundary, and the intro or end card on top. Each compositor draws on its own
// serial queue "velmo.compositor", one request at a time; several compositors work in parallel
// and may share one renderer, so its caches hold each background and mask once.
// startRequest may be called from any thread.
class VelmoCompositor : public VideoCompositing {
public:
    // How a frame's heavy kernels run: split across the shared render threads, or on the
    // compositor's own thread when several compositors already draw frames side by side.
    enum class Kernels { shared, ownThread };

    // Without a renderer the compositor makes its own.
    explicit VelmoCompositor(std::shared_ptr<const VideoComposition> composition,
                             std::shared_ptr<SceneRenderer> renderer = nullptr,
                             Kernels kernels = Kernels::shared);
    ~VelmoCompositor() override; // runs the requests already scheduled

    void startRequest(FrameRequest request,
                      std::function<void(std::optional<ComposedFrame>)> finish) override;

    // The work of one request: the frame, or nothing when the instruction or the screen frame is
    // missing ("Missing frame"). Call on the thread that owns `renderer`.
    static std::optional<QImage> compose(SceneRenderer& renderer,
                                         const VelmoInstruction& instruction,
                                         const FrameRequest& request, QSize out);
    // The same drawn straight into a picture from the request's canvas, when the frame holds
    // only what SceneRenderer::drawPlanes() draws and its screen converts to planes; nothing
    // otherwise, for compose() to draw.
    static std::optional<MovieWriter::Picture> composePlanes(SceneRenderer& renderer,
                                                             const VelmoInstruction& instruction,
                                                             const FrameRequest& request,
                                                             QSize out);

private:
    std::shared_ptr<const VideoComposition> composition_;
    std::shared_ptr<SceneRenderer> renderer_;
    Kernels kernels_;
    SerialQueue queue_; // destroyed first, so its tasks finish while the renderer lives
};

// A QImage over a decoded frame's pixels without copying them; the bytes live as long as the
// image does.
QImage wrapFrame(const ImageBuffer& buffer);

} // namespace velmo
