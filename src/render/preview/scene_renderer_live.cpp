/*
 * Decides whether a moment of the scene can be drawn on the live path and, if so, describes it as
 * layers, rectangles and masks. liveRefusal() checks what the scene and style alone can tell;
 * describeLive() runs it first, then adds the checks that need the framing or the camera picture,
 * and fills a LiveFrame. The result is either a complete frame or the reason for refusing, so a
 * frame is never returned with a refused effect left out. live() is the same description without
 * the reason.
 */
#include "render/layers/camera_bubble.h"
#include "render/layers/cursor_layer.h"
#include "render/layers/keystroke_layer.h"
#include "render/scene/backgrounds.h"
#include "render/scene/scene_renderer.h"

#include <cmath>

namespace velmo {

namespace {

// How far back the camera's framing is compared to measure its motion.
constexpr double kFrameStep = 1.0 / 60;

bool neutral(const Tone& tone) {
    return tone == Tone{};
}

// A cached picture stretched over `rect` of the unzoomed layout, then zoomed.
std::optional<LiveFrame::Layer> placed(const Layer& layer, const QTransform& zoom) {
    if (layer.empty()) return std::nullopt;
    const QImage& image = *layer.image;
    // Qt applies the left factor first: picture pixels are scaled to the rect, then moved to its
    // corner, then zoomed. A 200 pixel wide picture on a 100 wide rect gets a scale of 0.5.
    const QTransform onto = QTransform::fromScale(layer.rect.width() / image.width(),
                                                  layer.rect.height() / image.height()) *
                            QTransform::fromTranslate(layer.rect.x(), layer.rect.y());
    return LiveFrame::Layer{layer.image, onto * zoom, 1.0f};
}

// `endIncluded` settles the last instant: for an item from 2 to 4, t = 4 counts as within only
// when it is true.
template <typename Items> bool anyWithin(const Items& items, double t, bool endIncluded) {
    for (const auto& item : items)
        if (item.start <= t && (endIncluded ? t <= item.end : t < item.end)) return true;
    return false;
}

} // namespace

// The first match wins, so the order decides which reason is reported. An empty result does not
// yet promise a live frame, since describeLive() can still refuse.
std::optional<LiveRefusal> SceneRenderer::liveRefusal(const RenderScene& scene, double t,
                                                      QSizeF out) {
    using R = LiveRefusal;
    const Edit& edit = scene.edit;
    const Style& style = edit.style;
    if (scene.transparent) return R::transparent;
    if (scene.cursorOnly) return R::cursorOnly;
    // Refuses whatever t is: having sections at all is enough.
    if (!edit.sections.empty()) return R::styleSections;
    // A click at 10.0 refuses times from 10.0 up to, but not including, 10.5.
    if (style.ripples)
        for (const Click& click : scene.recording->clicks)
            if (click.t <= t && t - click.t < 0.5) return R::ripple;
    if (!neutral(style.tone)) return R::tone;
    if (style.logo) return R::logo;
    // Without a person finder the switch changes nothing in the picture.
    if (style.cam.blurBackground && PersonMasks::possible()) return R::blurBackground;
    if (style.cursor.circle) return R::cursorCircle;
    if (style.cursor.invert) return R::cursorInvert;
    if (Backgrounds::live(style, out, t)) return R::driftingBackground;
    if (anyWithin(edit.masks, t, true)) return R::mask;
    if (anyWithin(edit.annotations, t, true)) return R::annotation;
    if (anyWithin(edit.screens, t, false)) return R::textScreen;
    if (edit.cutDip(t, scene.recording->duration) > 0.001) return R::cutDip;
    // A caption with no text draws nothing, so it does not force the full path.
    if (style.captions.show)
        for (const Caption& caption : edit.captions)
            if (caption.start <= t && t < caption.end && !caption.text.empty()) return R::caption;
    if (style.showKeys && scene.recording->keystrokes &&
        Keycaps::active(*scene.recording->keystrokes, t, style.keys.linger))
        return R::keystrokes;
    // Only a settled bubble or hidden camera passes. describeLive() relies on this when it looks
    // at the layout's target and ignores the mix.
    const CameraLayout layout = edit.cameraLayout(t);
    if (layout.mix >= 0.001 ||
        (layout.to != CamStyle::Layout::bubble && layout.to != CamStyle::Layout::hidden))
        return R::cameraLayout;
    return std::nullopt;
}

std::optional<LiveFrame> SceneRenderer::live(QSize screen, const QImage* camera, double t,
                                             const RenderScene& scene, QSize out) {
    auto described = describeLive(screen, camera, t, scene, out);
    if (auto* frame = std::get_if<LiveFrame>(&described)) return std::move(*frame);
    return std::nullopt;
}

std::variant<LiveFrame, LiveRefusal> SceneRenderer::describeLive(QSize screenSize,
                                                                 const QImage* camera, double t,
                                                                 const RenderScene& scene,
                                                                 QSize outSize) {
    const QSizeF out(outSize);
    if (auto refusal = liveRefusal(scene, t, out)) return *refusal;
    const Style& style = scene.edit.style;
    const QSizeF screen(screenSize);
    const Framing f = Framing::compute(style, scene.edit.zooms, scene.track, t, screen, out);
    const QRectF to = f.zoomed(out);
    // Written as a negated test so that a NaN size is refused too.
    if (!f.hasScreen || outSize.isEmpty() || !(to.width() > 0 && to.height() > 0))
        return LiveRefusal::noScreen;
    if (f.tilt > 0.001 || f.spot > 0.001) return LiveRefusal::tiltOrSpotlight;
    const double u = unitScale(out);
    // Blur matters only while the camera moves. Going from zoom 1.98 to 2 in one step is a change
    // of 0.01, above 0.004, and refuses; at zoom 2 a move of the centre by 3u gives 6u, within the
    // limit of 7u, and passes.
    if (style.motionBlur > 0) {
        const Framing before =
            Framing::compute(style, scene.edit.zooms, scene.track, t - kFrameStep, screen, out);
        const QPointF move = f.center - before.center;
        if (std::abs(f.zoom - before.zoom) / f.zoom > 0.004 ||
            f.zoom * std::hypot(move.x(), move.y()) > 7 * u)
            return LiveRefusal::cameraMotion;
    }

    LiveFrame frame;
    const QTransform zoom = f.transform(out);
    // Layers are added from the back forwards, all with the same zoom; an empty one adds nothing.
    const auto add = [&](const Layer& layer) {
        if (auto l = placed(layer, zoom)) frame.under.push_back(std::move(*l));
    };
    add(background(style, out));
    add(shadowLayer(style, f.rect, out));
    if (auto chrome = chromeLayer(style, f.rect, out)) add(*chrome);

    frame.to = to;
    const Insets& crop = style.crop;
    // The crop insets are fractions of the screen picture: 1920 wide with l = 0.1 and r = 0.2
    // gives x = 192 and a width of 1344 source pixels.
    frame.src =
        QRectF(screen.width() * crop.l, screen.height() * crop.t,
               screen.width() * (1 - crop.l - crop.r), screen.height() * (1 - crop.t - crop.b));
    // The radius is asked for at the current zoom because the mask is shaped on `to`, which is
    // already zoomed. Up to half a pixel, no mask is set.
    const auto corners = screenCorners(style, f.zoom, u);
    if (corners.radius > 0.5)
        frame.mask = maskShape(to, corners.radius, corners.squareTop, style.continuousCorners);

    if (scene.recording->isCursorRendered() && style.cursor.show && frame.src.width() > 0) {
        // Output pixels per source pixel, which is why an empty source width is ruled out first.
        const double k = to.width() / frame.src.width();
        if (auto pose = CursorLayer::pose(cache_, t, scene, f, out, k))
            frame.cursor =
                LiveFrame::Layer{pose->image, pose->transform, static_cast<float>(pose->alpha)};
    }

    const CamStyle& cam = style.cam;
    const bool bubble = scene.edit.cameraLayout(t).to == CamStyle::Layout::bubble;
    if (camera && !camera->isNull() && cam.show && bubble) {
        LiveFrame::Bubble b;
        if (cam.removeBackground && PersonMasks::possible()) {
            // Without a mask the whole frame is refused, as the background could not be removed
            // from the camera picture.
            b.person = personMasks_.mask(*camera, t, true);
            if (!b.person) return LiveRefusal::noPersonMask;
        }
        const CameraBubble::Place place = CameraBubble::place(f, cam, out, u);
        const QRectF& rect = place.rect;
        // Both sizes are divisors below.
        if (place.full > 0 && rect.width() > 1) {
            b.alpha = static_cast<float>(0.6 + 0.4 * place.k);
            // The art is requested at full size and scaled to the rect, so its radius is scaled up
            // to match: full 200 on a rect of 150 gives s = 0.75, and a radius of 30 is requested
            // as 40.
            const double s = rect.width() / place.full;
            const QTransform onto =
                QTransform::fromScale(s, s) * QTransform::fromTranslate(rect.x(), rect.y());
            const CameraBubble::Art art =
                CameraBubble::art(cache_, place.full, place.radius * place.full / rect.width(), u);
            // The bubble's rect is already in output coordinates, so `onto` takes the place of the
            // zoom here.
            const auto artLayer = [&](const Layer& layer) {
                auto l = placed(layer, onto);
                if (l) l->alpha = b.alpha;
                return l ? *l : LiveFrame::Layer{};
            };
            b.shadow = artLayer(art.shadow);
            b.ring = artLayer(art.ring);
            b.to = rect;
            // The largest centred square of the camera picture: 1280 × 720 gives a side of 720
            // starting at x = 280.
            const int side = std::min(camera->width(), camera->height());
            b.crop =
                QRectF((camera->width() - side) / 2, (camera->height() - side) / 2, side, side);
            b.mirror = cam.mirror;
            if (place.radius > 0.5)
                b.mask = maskShape(rect, place.radius, false, cam.shape != CamStyle::Shape::circle);
            frame.bubble = std::move(b);
        }
    }
    return frame;
}

} // namespace velmo
