#include "render/scene/scene_renderer.h"

#include "render/kernels/directional_blur.h"
#include "render/kernels/layer_blit.h"
#include "render/kernels/perspective_warp.h"
#include "render/kernels/pixel_kernels.h"
#include "render/kernels/screen_blit.h"
#include "render/scene/backgrounds.h"
#include "render/scene/grade.h"
#include "render/scene/squircle.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

constexpr double kFrameStep = 1.0 / 60;

// A layer that lands pixel on pixel, as the background and shadow do without a zoom, is laid
// on by the render threads, and so is one laid over scaled along its axes (the frame art, any
// layer under a zoom); anything else goes through the painter.
bool blitLayerDirect(QPainter& painter, const Layer& layer, const QTransform& transform) {
    auto* target = dynamic_cast<QImage*>(painter.device());
    const QTransform world = painter.worldTransform();
    const QTransform whole = transform * world;
    const QPainter::CompositionMode mode = painter.compositionMode();
    if (!target || target->format() != QImage::Format_ARGB32_Premultiplied ||
        layer.image->format() != QImage::Format_ARGB32_Premultiplied || painter.opacity() != 1 ||
        (mode != QPainter::CompositionMode_SourceOver &&
         mode != QPainter::CompositionMode_DestinationOver) ||
        world.type() > QTransform::TxTranslate || whole.type() > QTransform::TxScale ||
        !(whole.m11() > 0) || !(whole.m22() > 0))
        return false;
    if (painter.hasClipping() &&
        (world.dx() != std::round(world.dx()) || world.dy() != std::round(world.dy())))
        return false;
    const QRegion clip = painter.hasClipping()
                             ? painter.clipRegion().translated(int(std::lround(world.dx())),
                                                               int(std::lround(world.dy())))
                             : QRegion(target->rect());
    const QRectF placed = whole.mapRect(layer.rect);
    const QPoint at(int(std::lround(placed.x())), int(std::lround(placed.y())));
    if (placed == QRectF(at, layer.image->size())) {
        blitLayer(*target, *layer.image, at, clip,
                  mode == QPainter::CompositionMode_SourceOver ? LayerPlace::over
                                                               : LayerPlace::under);
        return true;
    }
    if (mode != QPainter::CompositionMode_SourceOver) return false;
    for (const QRect& r : clip.intersected(placed.toAlignedRect()))
        blitStretched(*target, *layer.image, placed, r);
    return true;
}

} // namespace

QRegion SceneRenderer::inside(const QRectF& rect, double corner) {
    auto aligned = [](const QRectF& r) {
        const int x0 = static_cast<int>(std::ceil(r.left()));
        const int y0 = static_cast<int>(std::ceil(r.top()));
        const int x1 = static_cast<int>(std::floor(r.right()));
        const int y1 = static_cast<int>(std::floor(r.bottom()));
        return x1 > x0 && y1 > y0 ? QRegion(x0, y0, x1 - x0, y1 - y0) : QRegion();
    };
    const double c = corner > 0 ? corner + 1 : 0;
    return aligned(rect.adjusted(c, 0, -c, 0)).united(aligned(rect.adjusted(0, c, 0, -c)));
}

double SceneRenderer::screenScale(const Framing& f, const Style& style, QSizeF recorded,
                                  QSizeF out) {
    const double cropWidth = recorded.width() * (1 - style.crop.l - style.crop.r);
    return f.hasScreen && cropWidth > 0 ? f.zoomed(out).width() / cropWidth : 0;
}

std::optional<SceneRenderer::CameraBlur> SceneRenderer::cameraBlur(const RenderScene& scene,
                                                                   const Framing& f, double t,
                                                                   QSizeF screen, QSizeF out) {
    const Style& style = scene.edit.style;
    if (!(style.motionBlur > 0) || !f.hasScreen) return std::nullopt;
    const Framing before =
        Framing::compute(style, scene.edit.zooms, scene.track, t - kFrameStep, screen, out);
    const double u = unitScale(out);
    const double d = std::abs(f.zoom - before.zoom) / f.zoom;
    if (d > 0.004)
        return CameraBlur{true, u * std::min(style.motionBlur * (d - 0.004) * 900, 26.0),
                          f.map(f.focus, out), 0};
    const QPointF move = f.center - before.center;
    const double travel = f.zoom * std::hypot(move.x(), move.y()) - 7 * u;
    if (travel > 0)
        return CameraBlur{false,
                          std::min(22 * u, style.motionBlur * travel * 0.9),
                          {},
                          std::atan2(move.y(), move.x())};
    return std::nullopt;
}

void SceneRenderer::drawLayer(QPainter& painter, const Layer& layer, const QTransform& transform) {
    if (layer.empty()) return;
    if (blitLayerDirect(painter, layer, transform)) return;
    painter.save();
    painter.setTransform(transform, true);
    painter.drawImage(layer.rect, *layer.image);
    painter.restore();
}

QSizeF SceneRenderer::screenDetail(QSizeF recorded, double t, const RenderScene& scene,
                                   QSizeF out) {
    const Style& style = scene.edit.style;
    if (style.tone.grain * style.tone.intensity > 0) return recorded;
    for (const Mask& m : scene.edit.masks)
        if (m.start <= t && t <= m.end) return recorded;
    const Framing f = Framing::compute(style, scene.edit.zooms, scene.track, t, recorded, out);
    // The drawn size: a picture a little larger would be resampled once more. Its width is
    // the nearest even one, which swscale converts on its vector path (an odd width costs
    // twice as much, and a crop often gives one).
    const double k = screenScale(f, style, recorded, out);
    if (!(k > 0) || k >= 1) return recorded;
    const double width = std::max(2.0, 2 * std::round(recorded.width() * k / 2));
    if (width >= recorded.width()) return recorded;
    return {width, std::ceil(recorded.height() * width / recorded.width())};
}

void SceneRenderer::graded(QImage& image, const Tone& tone, double t, QPoint origin) {
    if (Grade::needsCube(tone)) {
        const Tone key = Grade::colourPart(tone);
        const auto cube = cache_.cube(key, [&] { return Grade::cube(key); });
        applyColorCube(image, *cube, Grade::kCubeSize, image.rect());
    }
    // Grain on its own counts: a neutral colour grade with grain still gets its grain.
    const double grain = tone.grain * tone.intensity;
    if (grain > 0) Grade::grain(image, grain, t, origin);
}

QImage SceneRenderer::gradedCopy(const QImage& image, QRect region, const Tone& tone, double t) {
    region = region.intersected(image.rect());
    const QImage source = image.format() == QImage::Format_ARGB32_Premultiplied
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage part;
    if (Grade::needsCube(tone)) {
        part = blankImage(region.size()); // recycled: one is made for every frame
        const Tone key = Grade::colourPart(tone);
        const auto cube = cache_.cube(key, [&] { return Grade::cube(key); });
        colorCubeInto(source, region, part, {0, 0}, *cube, Grade::kCubeSize);
    } else {
        part = source.copy(region);
    }
    const double grain = tone.grain * tone.intensity;
    if (grain > 0) Grade::grain(part, grain, t, region.topLeft());
    return part;
}

QImage SceneRenderer::draw(const QImage& screen, const QImage* camera, double t,
                           const RenderScene& scene, QSize outSize, QSizeF recorded) {
    if (outSize.isEmpty()) return transparentImage(outSize);
    QImage frame; // made once it is known whether a backdrop fills it
    const QSizeF out(outSize);
    const Style& style = scene.edit.style;
    const QSizeF screenSize =
        recorded.isEmpty() || screen.isNull() ? QSizeF(screen.size()) : recorded;
    const Framing f = Framing::compute(style, scene.edit.zooms, scene.track, t, screenSize, out);
    const QRectF zoomed = f.zoomed(out);
    const QTransform zoom = f.transform(out);
    const double k = screenScale(f, style, screenSize, out);
    const Stage stage{scene, t, out, unitScale(out), k, f, screenSize};

    if (scene.cursorOnly) {
        frame = transparentImage(outSize);
        QPainter painter(&frame);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        if (f.hasScreen) {
            if (style.ripples) drawRipples(painter, stage);
            drawCursor(painter, stage);
        }
        return frame;
    }

    const QRectF canvas = f.canvas(out);
    // Of a tilted canvas only the part that the tilt brings into the output is drawn.
    QRectF drawn = canvas;
    const bool tilt = f.tilt > 0.001;
    const QTransform tilting = tilt ? tilted(f.tilt, canvas, out) : QTransform();
    if (tilt) {
        bool invertible = false;
        const QTransform back = tilting.inverted(&invertible);
        const double margin = 30 * unitScale(out) + 2; // reach of the camera-move blur
        if (invertible)
            drawn = back.mapRect(QRectF(0, 0, out.width(), out.height()))
                        .adjusted(-margin, -margin, margin, margin)
                        .intersected(canvas);
    }
    std::optional<ScreenPiece> piece;
    if (f.hasScreen && zoomed.width() > 1 && zoomed.height() > 1)
        piece = prepareScreen(screen, stage, zoomed, drawn);

    // The previous frame's camera decides whether the move blurs.
    const std::optional<CameraBlur> blur = cameraBlur(scene, f, t, screenSize, out);
    const bool separateStack = blur.has_value() || tilt;

    // The stack (shadow, frame art, screen and what lies on them) is drawn straight into the
    // frame unless it is blurred or tilted as a whole.
    const QRect canvasPixels = drawn.toAlignedRect();
    QImage stack = separateStack ? transparentImage(canvasPixels.size()) : QImage();
    QImage& target = separateStack ? stack : frame;
    const QPoint origin = separateStack ? canvasPixels.topLeft() : QPoint(0, 0);
    auto begin = [](QPainter& p, QImage& image, QPoint at) {
        p.begin(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.translate(-at);
    };

    // Pixels the screen covers whole are blitted, and nothing is drawn beneath them first; where
    // the screen turns out not to be opaque, the layers are laid in beneath it afterwards.
    QRegion interior;
    if (piece) interior = inside(zoomed, piece->corner).intersected(canvasPixels);
    const QRegion beneath = QRegion(canvasPixels).subtracted(interior);
    const std::optional<QImage> drifting =
        scene.transparent ? std::nullopt : Backgrounds::live(style, out, t);
    auto drawBackground = [&](QPainter& p) {
        if (drifting) {
            p.save();
            p.setTransform(zoom, true);
            p.drawImage(QPointF(0, 0), *drifting);
            p.restore();
        } else {
            drawLayer(p, background(style, out), zoom);
        }
    };
    // While nothing beneath the screen moves, the background, shadow and frame art come as one
    // picture, copied in instead of composited for every frame.
    const Layer backdrop = !scene.transparent && !separateStack && !drifting && zoom.isIdentity()
                               ? this->backdrop(style, f.hasScreen ? f.rect : QRectF(), out)
                               : Layer{};
    const bool layered = backdrop.empty();
    const Layer shadow =
        layered && f.hasScreen && !scene.transparent ? shadowLayer(style, f.rect, out) : Layer{};
    const Layer chrome =
        layered && f.hasScreen ? chromeLayer(style, f.rect, out).value_or(Layer{}) : Layer{};

    // A backdrop over the whole frame sets every pixel: the frame needs no clearing first.
    const QRect whole(QPoint(0, 0), outSize);
    const bool backdropEverywhere = !layered && (!piece || canvasPixels.contains(whole));
    frame = backdropEverywhere ? blankImage(outSize) : transparentImage(outSize);
    QPainter painter;
    if (!layered) {
        blitLayer(frame, *backdrop.image, {0, 0}, backdropEverywhere ? QRegion(whole) : beneath,
                  LayerPlace::replace);
    } else if (!scene.transparent) {
        begin(painter, frame, {0, 0});
        if (!separateStack && piece) painter.setClipRegion(beneath);
        drawBackground(painter);
        painter.end();
    }

    QPainter onStack;
    begin(onStack, target, origin);
    if (piece) onStack.setClipRegion(beneath);
    drawLayer(onStack, shadow, zoom);
    drawLayer(onStack, chrome, zoom);
    if (piece) {
        const double vignette = style.tone.vignette * style.tone.intensity;
        // Edges and rounded corners through the antialiased outline...
        const QRegion edge = QRegion(zoomed.toAlignedRect())
                                 .subtracted(interior)
                                 .intersected(QRect(origin, target.size()));
        if (style.tone.vignette > 0) {
            onStack.setClipRegion(edge);
            onStack.setPen(Qt::NoPen);
            QBrush brush(piece->image);
            brush.setTransform(piece->transform);
            onStack.setBrush(brush);
            onStack.drawPath(piece->shape);
            vignetted(onStack, piece->shape, zoomed, vignette);
            onStack.end();
        } else {
            onStack.end();
            drawEdge(target, *piece, edge, origin);
        }
        // ...and the rest straight from the scaled pixels.
        std::optional<EdgeShade> shade;
        if (style.tone.vignette > 0) {
            const double diagonal = std::hypot(zoomed.width(), zoomed.height());
            shade = EdgeShade{zoomed.center() - QPointF(origin), 0.34 * diagonal, 0.65 * diagonal,
                              std::clamp(0.6 * vignette, 0.0, 1.0)};
        }
        const QTransform& m = piece->transform;
        auto blitInterior = [&] {
            bool opaque = true;
            for (const QRect& r : interior)
                opaque &= blitScaled(target, piece->image, QPointF(m.m11(), m.m22()),
                                     QPointF(m.dx(), m.dy()) - QPointF(origin),
                                     r.translated(-origin), shade);
            return opaque;
        };
        const bool opaque = blitInterior();
        // Where the screen turns out not to be opaque, what lies beneath goes in under it. Drawn
        // over the backdrop instead, it would lose a little opacity to the rounding: drawn again.
        if (!opaque && backdropEverywhere) {
            for (const QRect& r : interior)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    std::fill_n(reinterpret_cast<uint32_t*>(target.scanLine(y)) + r.left(),
                                r.width(), 0u);
            blitInterior();
        }
        if (!opaque && !layered)
            blitLayer(target, *backdrop.image, {0, 0}, interior, LayerPlace::under);
        begin(onStack, target, origin);
        if (!opaque && layered) {
            // Beneath what is there, topmost first: frame art, shadow, then the background.
            onStack.setClipRegion(interior);
            onStack.setCompositionMode(QPainter::CompositionMode_DestinationOver);
            drawLayer(onStack, chrome, zoom);
            drawLayer(onStack, shadow, zoom);
            if (!separateStack && !scene.transparent) drawBackground(onStack);
            onStack.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        onStack.setClipping(false);
    }

    if (blur) {
        onStack.end();
        const QPointF offset(origin);
        // The streak is as long as the radius, half to each side: no longer than the camera
        // moved in the step it stands for.
        stack = blur->radial ? zoomBlur(stack, blur->centre - offset, blur->amount)
                             : motionBlur(stack, blur->amount / 2, blur->angle);
        begin(onStack, stack, origin);
    }
    if (f.spot > 0.001) spotlight(onStack, f, out);
    drawCallouts(onStack, stage);
    if (f.hasScreen) {
        if (style.ripples) drawRipples(onStack, stage);
        if (scene.recording->isCursorRendered() && style.cursor.show) drawCursor(onStack, stage);
    }
    onStack.end();
    if (separateStack) {
        if (tilt) {
            warpOver(frame, stack, QPointF(origin), tilting);
        } else {
            begin(painter, frame, {0, 0});
            painter.drawImage(origin, stack);
            painter.end();
        }
    }

    if (camera && !camera->isNull() && style.cam.show) placeCamera(frame, *camera, stage);
    painter.begin(&frame);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    drawLogo(painter, stage);
    const bool caption = drawCaption(painter, stage);
    drawKeystrokes(painter, stage, caption);
    painter.end();
    if (!scene.transparent) drawTextScreen(frame, stage);

    if (!scene.transparent) {
        const double dip = scene.edit.cutDip(t, scene.recording->duration);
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
