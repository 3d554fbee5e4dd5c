/*
 * Composes the camera picture and the rendered screen into the output frame, according to the
 * layout in force at the current time. placeCamera() prepares the camera first (person mask, then
 * grading), then builds one layout, or two while one fades into the other. The rectangles come
 * from the pure functions in CameraLayouts, and the drawing goes through CameraBubble. The
 * incoming frame is both a source for the layouts and the result, so it is replaced only after
 * every layout has been composed.
 */
#include "render/layers/camera_layout.h"

#include "model/edit.h"
#include "model/timed_looks.h"
#include "render/layers/camera_bubble.h"
#include "render/kernels/gaussian_blur.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/squircle.h"

#include <algorithm>

namespace velmo {

namespace {

// camera × m + backdrop × (1 − m), m the mask's grey level.
QImage keepPerson(const QImage& camera, const QImage& mask, const QImage* backdrop) {
    // The pixels are premultiplied, so weighting all four channels alike, alpha included, gives a
    // correct mix. Mask and backdrop must match the camera's size, and the backdrop its four-byte
    // format; nothing here checks that.
    QImage out = camera.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    RenderContext::shared().forRanges(out.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* px = out.scanLine(y);
            const auto* m = mask.constScanLine(y);
            const auto* b = backdrop ? backdrop->constScanLine(y) : nullptr;
            for (int x = 0; x < out.width(); ++x) {
                const int w = m[x];
                for (int c = 0; c < 4; ++c) {
                    const int under = b ? b[x * 4 + c] : 0;
                    // Adding 127 rounds to nearest. For a camera value of 200, a mask of 128 and a
                    // backdrop of 100 the sum is 38427, which gives 150. A mask of 255 returns the
                    // camera value unchanged.
                    px[x * 4 + c] =
                        static_cast<uint8_t>((px[x * 4 + c] * w + under * (255 - w) + 127) / 255);
                }
            }
        }
    });
    return out;
}

} // namespace

CameraLayouts::Split CameraLayouts::split(QSizeF out) {
    const double W = out.width(), H = out.height();
    // In landscape the frame keeps the output's proportions, so nothing of it is cropped: 1920 by
    // 1080 gives it 1152 by 648, centred vertically, with a 38.4 pixel gap before the camera. In
    // portrait it keeps its full width and loses height at top and bottom.
    if (W >= H) return {{0, 0.2 * H, 0.6 * W, 0.6 * H}, {0.62 * W, 0, 0.38 * W, H}};
    return {{0, 0, W, 0.56 * H}, {0, 0.58 * H, W, 0.42 * H}};
}

CameraLayouts::Floating CameraLayouts::floating(QSizeF out) {
    const double W = out.width(), H = out.height();
    // One gap serves as outer margin and as spacing. At 1920 by 1080 it is 43.2: the screen spans
    // 43.2 to 1272 and the camera 1315.2 to 1876.8, which leaves the same 43.2 at the right.
    const double G = 0.04 * std::min(W, H);
    if (W >= H)
        return {{G, 0.12 * H, 0.64 * W, 0.76 * H},
                {0.64 * W + 2 * G, 0.2 * H, 0.36 * W - 3 * G, 0.6 * H}};
    return {{G, 0.04 * H, W - 2 * G, 0.54 * H},
            {0.18 * W, 0.58 * H + G, 0.64 * W, 0.42 * H - 2 * G}};
}

void SceneRenderer::placeCamera(QImage& frame, const QImage& cameraIn, const Stage& s) {
    const Style& style = s.scene.edit.style;
    const CamStyle& cam = style.cam;
    const QSizeF out = s.out;
    const double W = out.width(), H = out.height();

    QImage camera = cameraIn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // When both options are set, blurring wins, because a backdrop is then passed. If no mask is
    // found the camera picture stays whole.
    if (cam.removeBackground || cam.blurBackground) {
        if (const auto mask = personMasks_.mask(camera, s.t, s.scene.live)) {
            QImage blurred;
            if (cam.blurBackground) {
                blurred = camera.copy();
                // Clamping at the border keeps the blurred room opaque up to its edges; a
                // transparent border would fade them.
                gaussianBlur(blurred, 0.02 * blurred.width(), BlurEdge::clamp);
            }
            camera = keepPerson(camera, *mask, cam.blurBackground ? &blurred : nullptr);
        }
    }
    // Grading follows the masking, so the segmentation sees the ungraded picture, and person and
    // blurred backdrop get the same tone.
    graded(camera, style.tone, s.t);

    auto backdrop = [&](QPainter& p) {
        if (s.scene.transparent) return;
        const Layer bg = background(style, out);
        if (!bg.empty()) p.drawImage(bg.rect, *bg.image);
    };

    // Builds one complete layout without altering the frame, since a crossfade calls this twice
    // and both calls read it. The bubble starts from a copy of the frame, while the other drawn
    // layouts start from transparency.
    auto compose = [&](CamStyle::Layout layout) -> QImage {
        if (layout == CamStyle::Layout::hidden) return frame;
        QImage result =
            layout == CamStyle::Layout::bubble ? frame.copy() : transparentImage(frame.size());
        QPainter p(&result);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        switch (layout) {
        case CamStyle::Layout::bubble:
            CameraBubble::draw(p, cache_, camera, s.f, cam, out, s.u);
            break;
        case CamStyle::Layout::fullscreen:
            backdrop(p);
            CameraBubble::placed(p, camera, QRectF(0, 0, W, H), cam.mirror);
            break;
        case CamStyle::Layout::split: {
            const auto split = CameraLayouts::split(out);
            backdrop(p);
            CameraBubble::placed(p, camera, split.camera, cam.mirror);
            CameraBubble::placed(p, frame, split.frame, false);
            break;
        }
        case CamStyle::Layout::floating: {
            const auto panels = CameraLayouts::floating(out);
            const double r = CameraLayouts::floatingRadius(style, s.u);
            if (!s.scene.transparent) {
                const Layer bg = background(style, out);
                const SharedImage backdropImage = CameraBubble::floatingBackdrop(
                    cache_, style, {panels.screen, panels.camera}, r, out, bg);
                if (backdropImage) p.drawImage(QPointF(0, 0), *backdropImage);
            }
            // Clipping to the output matters because QImage::copy() fills anything outside the
            // image with transparent pixels. An empty intersection yields a null image, which
            // placed() skips.
            const QRectF zoomed = s.f.zoomed(out).intersected(QRectF(0, 0, W, H));
            const QImage screen = zoomed.isEmpty() ? QImage() : frame.copy(zoomed.toAlignedRect());
            auto panel = [&](const QImage& image, const QRectF& rect, bool mirror) {
                if (!(rect.width() > 1 && rect.height() > 1)) return;
                if (r > 0.5) {
                    const QPainterPath shape =
                        Squircle::path(rect, r, false, style.continuousCorners);
                    CameraBubble::placed(p, image, rect, mirror, &shape);
                } else {
                    CameraBubble::placed(p, image, rect, mirror);
                }
            };
            panel(camera, panels.camera, cam.mirror);
            panel(screen, panels.screen, false);
            break;
        }
        case CamStyle::Layout::hidden:
            break;
        }
        return result;
    };

    const CameraLayout moment = s.scene.edit.cameraLayout(s.t);
    // Near either end of the change a single layout is drawn. In between, the style's own layout
    // is the base and the new one is laid over it: a mix of 0.4 paints it at 40 percent opacity.
    const CamStyle::Layout base = moment.mix > 0.999 ? moment.to : cam.layout;
    const bool crossing = moment.mix > 0.001 && moment.mix < 0.999;
    if (base == CamStyle::Layout::bubble && !crossing) {
        // The common case draws straight into the frame, without copying it.
        QPainter p(&frame);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        CameraBubble::draw(p, cache_, camera, s.f, cam, out, s.u);
        return;
    }
    QImage result = compose(base);
    if (crossing) {
        const QImage over = compose(moment.to);
        QPainter p(&result);
        p.setOpacity(moment.mix);
        p.drawImage(QPointF(0, 0), over);
    }
    frame = std::move(result);
}

} // namespace velmo
