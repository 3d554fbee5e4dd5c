/*
 * Chooses between the fast preview and the full renderer for a playback frame. The full renderer
 * draws whenever there is no preview, the scene or frame does not suit the fast path, or the
 * preview's draw() answers false.
 */
#include "render/preview/live_preview.h"

#include "render/scene/scene_renderer.h"

namespace velmo {

bool LivePreview::drawable(const LiveFrame& frame, const VideoPlanes& screen,
                           const VideoPlanes* camera, const QImage& out) {
    if (out.isNull() || out.format() != QImage::Format_ARGB32_Premultiplied) return false;
    if (!screen.valid()) return false;
    if (frame.bubble && !(camera && camera->valid())) return false;
    return true;
}

QImage drawPlayback(SceneRenderer& renderer, LivePreview* preview, const VideoPlanes& screen,
                    const VideoPlanes* camera, double t, const RenderScene& scene, QSize out) {
    const QImage cameraImage = camera ? camera->toImage() : QImage();
    const QImage* cam = camera ? &cameraImage : nullptr;
    if (preview && scene.live) {
        if (auto frame = renderer.live(QSize(screen.width, screen.height), cam, t, scene, out)) {
            // Made in the size and format that drawable() demands.
            QImage image(out, QImage::Format_ARGB32_Premultiplied);
            image.setColorSpace(SceneRenderer::colorSpace());
            if (preview->draw(*frame, screen, camera, image)) return image;
        }
    }
    // The screen is converted to an image only here, sparing the fast path that work.
    return renderer.draw(screen.toImage(), cam, t, scene, out);
}

} // namespace velmo
