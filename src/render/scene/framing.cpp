/*
 * Fits the cropped screen into the output, less padding and frame room, and aims a virtual camera
 * at that layout. compute() settles the screen rectangle first, because the focus point and the
 * portrait magnification are worked out from it, then the zoom and last the centre. map(),
 * transform() and zoomed() apply the stored zoom and centre, so they need the output size
 * compute() was given.
 */
#include "render/scene/framing.h"

#include "model/zoom_path.h"

#include <algorithm>
#include <cmath>

namespace velmo {

FrameRoom frameRoom(ScreenFrame frame) {
    switch (frame) {
    case ScreenFrame::none:
        return {0, 0, 0};
    case ScreenFrame::macOS:
        return {40, 0, 0};
    case ScreenFrame::windows:
        return {38, 0, 0};
    case ScreenFrame::browser:
        return {56, 0, 0};
    case ScreenFrame::macbook:
        return {20, 76, 84};
    }
    return {};
}

double portraitFill(Aspect aspect) {
    switch (aspect) {
    case Aspect::wide:
        return 0;
    case Aspect::classic:
        return 0.82;
    case Aspect::square:
        return 0.72;
    case Aspect::portrait:
        return 0.64;
    case Aspect::tall:
        return 0.56;
    }
    return 0;
}

double unitScale(QSizeF out) {
    return std::min(out.width(), out.height()) / 1080.0;
}

namespace {
// The larger of the value and the lower bound, then the smaller of that and the upper bound.
double hold(double v, double lo, double hi) {
    // When lo exceeds hi the result is hi, where std::clamp would be undefined; a zoom below 1
    // gives such bounds in compute().
    return std::min(std::max(v, lo), hi);
}
double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

QPointF Framing::layoutPoint(QPointF p, const Insets& crop, bool clampToScreen) const {
    const double cw = 1 - crop.l - crop.r;
    const double ch = 1 - crop.t - crop.b;
    if (!(cw > 0) || !(ch > 0)) return rect.center();
    double fx = (p.x() - crop.l) / cw;
    double fy = (p.y() - crop.t) / ch;
    if (clampToScreen) {
        fx = clamp01(fx);
        fy = clamp01(fy);
    }
    return {rect.x() + fx * rect.width(), rect.y() + fy * rect.height()};
}

Framing Framing::compute(const Style& style, const std::vector<Zoom>& zooms,
                         const FocusTrack& track, double t, QSizeF screen, QSizeF out) {
    const double W = out.width(), H = out.height();
    const double u = unitScale(out);
    const FrameRoom room = frameRoom(style.frame);
    const double top = room.top * u, bottom = room.bottom * u, side = room.side * u;
    const double pad = std::min(W, H) * style.padding * 2;
    const Insets& crop = style.crop;
    const double cw = 1 - crop.l - crop.r;
    const double ch = 1 - crop.t - crop.b;

    Framing f;
    f.center = {W / 2, H / 2};
    f.focus = f.center;
    f.rect = QRectF(W / 2, H / 2, 0, 0);
    if (screen.width() > 0 && screen.height() > 0 && cw > 0 && ch > 0) {
        // The tighter direction decides. For an uncropped 1920 × 1080 screen in an output of that
        // size, with padding 0.05 and the macOS frame, pad is 108 for both sides together; height
        // allows 932 / 1080 = 0.863 and width 0.944, so the screen becomes 932 high.
        const double fit = std::min((H - pad - top - bottom) / (screen.height() * ch),
                                    (W - pad - 2 * side) / (screen.width() * cw));
        if (fit > 0 && std::isfinite(fit)) {
            const double rw = screen.width() * cw * fit;
            const double rh = screen.height() * ch * fit;
            // Centres the framed body, not the screen alone: in that example y is (40 + 148) / 2 =
            // 94, which leaves 54 above the bar and 54 below the screen.
            f.rect = QRectF((W - rw) / 2, (top + (H - rh) - bottom) / 2, rw, rh);
            f.hasScreen = rw > 0 && rh > 0;
        }
    }

    Point focus;
    if (!zooms.empty()) {
        const ZoomPath::Camera cam = ZoomPath::shared(zooms, track).at(t);
        f.scale = cam.scale;
        focus = cam.focus;
        f.spot = cam.spot;
        f.tilt = cam.tilt;
    } else {
        focus = track.at(t);
    }
    if (f.hasScreen) f.focus = f.layoutPoint(QPointF(focus.x, focus.y), crop, true);

    // Above 1 when the fitted screen is lower than its minimum share. A 16:9 screen across a 1080
    // × 1920 tall output is 607.5 high, so fill is 1075.2 / 607.5 = 1.77.
    const double fill = f.hasScreen ? H * portraitFill(style.aspect) / f.rect.height() : 0;
    if (fill > 1) {
        // Only 40 % of the path's zoom goes on top: scale 2 gives 1.4 × fill.
        f.zoom = ((f.scale - 1) * 0.4 + 1) * fill;
        const double m = W / (2 * f.zoom), n = H / (2 * f.zoom);
        const QRectF& r = f.rect;
        // A screen wider than the view keeps the view between its sides; a narrower one is
        // centred.
        const double cx = r.width() > 2 * m ? hold(f.focus.x(), r.x() + m, r.right() - m) : W / 2;
        const double cy = r.height() > 2 * n ? hold(f.focus.y(), r.y() + n, r.bottom() - n)
                                             : hold(f.focus.y(), n, H - n);
        f.center = {cx, cy};
    } else {
        f.zoom = f.scale;
        // m and n are half the visible area in layout pixels. At zoom 2 and W = 1920 the centre
        // stays within 480 to 1440, so the view never leaves the output.
        const double m = W / (2 * f.zoom), n = H / (2 * f.zoom);
        f.center = {hold(f.focus.x(), m, W - m), hold(f.focus.y(), n, H - n)};
    }
    return f;
}

QPointF Framing::map(QPointF p, QSizeF out) const {
    return {out.width() / 2 + zoom * (p.x() - center.x()),
            out.height() / 2 + zoom * (p.y() - center.y())};
}

QTransform Framing::transform(QSizeF out) const {
    // Qt applies the leftmost factor first, so the centre moves to the origin before the scaling.
    return QTransform::fromTranslate(-center.x(), -center.y()) * QTransform::fromScale(zoom, zoom) *
           QTransform::fromTranslate(out.width() / 2, out.height() / 2);
}

QRectF Framing::zoomed(QSizeF out) const {
    const QPointF a = map(rect.topLeft(), out);
    return {a.x(), a.y(), rect.width() * zoom, rect.height() * zoom};
}

QRectF Framing::canvas(QSizeF out) const {
    const QRectF whole(0, 0, out.width(), out.height());
    if (tilt > 0.001)
        return whole.adjusted(-0.3 * out.width(), -0.3 * out.height(), 0.3 * out.width(),
                              0.3 * out.height());
    return whole;
}

ScreenCorners screenCorners(const Style& style, double zoom, double u) {
    return {zoom * u * (style.frame == ScreenFrame::macbook ? 5 : style.radius),
            style.frame == ScreenFrame::macOS || style.frame == ScreenFrame::windows ||
                style.frame == ScreenFrame::browser};
}

} // namespace velmo
