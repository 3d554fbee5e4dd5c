/*
 * Builds the finished picture for one moment of a video. The framing for that moment is worked out
 * first, then the background, the shadow, the screen and its overlays are painted from back to
 * front, with the camera, logo, caption, keystrokes, text screen and cut dip on top. Without blur
 * or tilt the screen's layers go straight onto the frame; otherwise they are gathered in a
 * separate stack image, which is blurred, overlaid, tilted and then laid over the background.
 */
#include "render/scene_renderer.h"

#include "render/backgrounds.h"
#include "render/directional_blur.h"
#include "render/grade.h"
#include "render/pixel_kernels.h"
#include "render/squircle.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// The span over which camera speed is measured. It is fixed, so blur strength doesn't depend on
// the output's frame rate.
constexpr double kFrameStep = 1.0 / 60;

// The fill is needed because a new QImage holds uninitialised memory.
QImage blankImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(RenderContext::colorSpace());
    image.fill(Qt::transparent);
    return image;
}

// The transform is combined with the painter's own, so the same zoom works on the frame and on the
// stack, whose painter is already shifted by the canvas corner.
void drawLayer(QPainter& painter, const Layer& layer, const QTransform& transform) {
    if (layer.empty()) return;
    painter.save();
    painter.setTransform(transform, true);
    painter.drawImage(layer.rect, *layer.image);
    painter.restore();
}

// The part of the output that the opaque screen covers whole: nothing below it shows there.
QRect coveredBy(const QRectF& zoomed, double corner) {
    // Insetting by the corner radius leaves out the rounded corners, and one more pixel leaves out
    // the antialiased edge.
    const QRectF inner = zoomed.adjusted(corner + 1, corner + 1, -corner - 1, -corner - 1);
    if (inner.width() <= 0 || inner.height() <= 0) return {};
    // Rounds inwards, so a pixel covered only in part is not counted: with a corner of 12, edges
    // at 100.5 and 500.5 give 113.5 and 487.5, hence 114 to 487.
    const int x0 = static_cast<int>(std::ceil(inner.left()));
    const int y0 = static_cast<int>(std::ceil(inner.top()));
    const int x1 = static_cast<int>(std::floor(inner.right()));
    const int y1 = static_cast<int>(std::floor(inner.bottom()));
    return x1 > x0 && y1 > y0 ? QRect(x0, y0, x1 - x0, y1 - y0) : QRect();
}

} // namespace

void SceneRenderer::graded(QImage& image, const Tone& tone, double t, QPoint origin) {
    if (Grade::needsCube(tone)) {
        // The cube is looked up by the colour part alone, and grain is added separately below.
        const Tone key = Grade::colourPart(tone);
        const auto cube = cache_.cube(key, [&] { return Grade::cube(key); });
        applyColorCube(image, *cube, Grade::kCubeSize, image.rect());
    }
    // Grain on its own counts: a neutral colour grade with grain still gets its grain.
    const double grain = tone.grain * tone.intensity;
    if (grain > 0) Grade::grain(image, grain, t, origin);
}

QImage SceneRenderer::draw(const QImage& screen, const QImage* camera, double t,
                           const RenderScene& scene, QSize outSize) {
    QImage frame = blankImage(outSize);
    if (outSize.isEmpty()) return frame;
    const QSizeF out(outSize);
    const Style& style = scene.edit.style;
    const QSizeF screenSize(screen.size());
    const Framing f = Framing::compute(style, scene.edit.zooms, scene.track, t, screenSize, out);
    const QRectF zoomed = f.zoomed(out);
    const QTransform zoom = f.transform(out);
    // Width in source pixels that the crop leaves: 1920 with 0.1 off each side is 1536. If that is
    // shown 768 wide, the stage's screen scale is 0.5.
    const double cropWidth = screenSize.width() * (1 - style.crop.l - style.crop.r);
    const Stage stage{scene, t, out, unitScale(out), f.hasScreen ? zoomed.width() / cropWidth : 0,
                      f};

    // Cursor pass: ripples and cursor on a transparent frame, without background, screen or
    // camera.
    if (scene.cursorOnly) {
        QPainter painter(&frame);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (f.hasScreen) {
            if (style.ripples) drawRipples(painter, stage);
            drawCursor(painter, stage);
        }
        return frame;
    }

    const QRectF canvas = f.canvas(out);
    std::optional<ScreenPiece> piece;
    if (f.hasScreen && zoomed.width() > 1 && zoomed.height() > 1)
        piece = prepareScreen(screen, stage, zoomed, canvas);

    // The previous frame's camera decides whether the move blurs.
    std::optional<Framing> before;
    if (style.motionBlur > 0 && f.hasScreen)
        before =
            Framing::compute(style, scene.edit.zooms, scene.track, t - kFrameStep, screenSize, out);
    struct Blur {
        bool radial = false;
        double amount = 0;
        QPointF centre;
        double angle = 0;
    };
    std::optional<Blur> blur;
    if (before) {
        // Relative zoom change over one step. Above 0.004 the blur is radial and any pan is
        // ignored. From zoom 1.96 to 2, d is 0.02, so at strength 1 the amount is 0.016 * 900 =
        // 14.4 units, capped at 26.
        const double d = std::abs(f.zoom - before->zoom) / f.zoom;
        if (d > 0.004) {
            blur = Blur{true, stage.u * std::min(style.motionBlur * (d - 0.004) * 900, 26.0),
                        f.map(f.focus, out), 0};
        } else {
            const QPointF move = f.center - before->center;
            // Pan distance as seen after zooming, less a dead zone of 7 units that keeps slow
            // moves sharp. With a unit of 1, a move of 10 at zoom 2 leaves 13 and blurs by 11.7 at
            // strength 1; the cap is 22.
            const double travel = f.zoom * std::hypot(move.x(), move.y()) - 7 * stage.u;
            if (travel > 0)
                blur = Blur{false,
                            std::min(22 * stage.u, style.motionBlur * travel * 0.9),
                            {},
                            std::atan2(move.y(), move.x())};
        }
    }
    const bool tilt = f.tilt > 0.001;
    // Blur and tilt work on a whole picture, so the screen's layers must first be gathered in an
    // image of their own.
    const bool separateStack = blur.has_value() || tilt;

    QPainter painter(&frame);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Where the opaque screen covers the output whole, nothing beneath it needs drawing.
    QRect covered;
    // Only valid when the screen is drawn directly: blur or tilt would shift its edges and show
    // what lies beneath.
    if (piece && piece->opaque && !separateStack)
        covered = coveredBy(zoomed.intersected(canvas), piece->corner);
    if (!covered.isEmpty())
        painter.setClipRegion(QRegion(frame.rect()).subtracted(QRegion(covered)));

    if (!scene.transparent) {
        if (auto drifting = Backgrounds::live(style, out, t)) {
            painter.save();
            painter.setTransform(zoom);
            painter.drawImage(QPointF(0, 0), *drifting);
            painter.restore();
        } else {
            drawLayer(painter, background(style, out), zoom);
        }
    }

    QImage stack;
    std::optional<QPainter> stackPainter;
    if (separateStack) {
        // Sized to the canvas rather than the whole output. The shift below lets the drawing code
        // keep using output coordinates.
        stack = blankImage(canvas.toAlignedRect().size());
        stackPainter.emplace(&stack);
        stackPainter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        stackPainter->translate(-canvas.topLeft());
    }
    QPainter& onStack = separateStack ? *stackPainter : painter;

    if (f.hasScreen) {
        if (!scene.transparent) drawLayer(onStack, shadowLayer(style, f.rect, out), zoom);
        if (auto chrome = chromeLayer(style, f.rect, out)) drawLayer(onStack, *chrome, zoom);
    }
    // The clip must go before the screen is painted, since it shuts out the very area the screen
    // fills.
    if (!covered.isEmpty()) painter.setClipping(false);
    if (piece) {
        onStack.save();
        onStack.setPen(Qt::NoPen);
        // Filling the path with the image as a brush cuts the screen to its shape with antialiased
        // edges. The brush transform places the image's pixels in the output.
        QBrush brush(piece->image);
        brush.setTransform(piece->transform);
        onStack.setBrush(brush);
        onStack.drawPath(piece->shape);
        if (style.tone.vignette > 0)
            vignetted(onStack, piece->shape, zoomed, style.tone.vignette * style.tone.intensity);
        onStack.restore();
    }

    if (blur) {
        // The painter has to let go of the stack before the image is replaced. The new painter
        // starts from defaults, so hints and shift are set again. Whatever is drawn on the stack
        // from here on stays sharp but still tilts.
        stackPainter->end();
        const QPointF offset = canvas.topLeft();
        // The blur centre is in output coordinates and the stack starts at the canvas corner,
        // hence the subtraction.
        stack = blur->radial ? zoomBlur(stack, blur->centre - offset, blur->amount)
                             : motionBlur(stack, blur->amount, blur->angle);
        stackPainter.emplace(&stack);
        stackPainter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        stackPainter->translate(-offset);
    }
    QPainter& overlays = separateStack ? *stackPainter : painter;
    if (f.spot > 0.001) spotlight(overlays, f, out);
    drawCallouts(overlays, stage);
    if (f.hasScreen) {
        if (style.ripples) drawRipples(overlays, stage);
        if (scene.recording.isCursorRendered() && style.cursor.show) drawCursor(overlays, stage);
    }
    if (separateStack) {
        // Ended first so that the stack is complete when it is read as an image.
        stackPainter->end();
        painter.save();
        if (tilt) painter.setTransform(tilted(f.tilt, canvas, out));
        painter.drawImage(canvas.topLeft(), stack);
        painter.restore();
    }

    // The camera step takes the image itself, so no painter may be active on it meanwhile.
    // Beginning again resets the hints.
    painter.end();
    if (camera && !camera->isNull() && style.cam.show) placeCamera(frame, *camera, stage);
    painter.begin(&frame);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    drawLogo(painter, stage);
    const bool caption = drawCaption(painter, stage);
    drawKeystrokes(painter, stage, caption);
    painter.end();
    if (!scene.transparent) drawTextScreen(frame, stage);

    if (!scene.transparent) {
        // Comes last, so the dip also hides camera, caption and text screen. Styles other than
        // white and black fade to the plain background, drawn without the zoom.
        const double dip = scene.edit.cutDip(t, scene.recording.duration);
        if (dip > 0.001) {
            painter.begin(&frame);
            painter.setOpacity(std::min(dip, 1.0));
            if (style.cutStyle == CutStyle::white)
                painter.fillRect(frame.rect(), Qt::white);
            else if (style.cutStyle == CutStyle::black)
                painter.fillRect(frame.rect(), Qt::black);
            else
                drawLayer(painter, background(style, out), QTransform());
            painter.end();
        }
    }
    return frame;
}

} // namespace velmo
