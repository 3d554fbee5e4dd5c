/*
 * Computes the framing once in the constructor; the mapping methods then only read it. The forward
 * path lays a recording point out in output pixels, applies the camera and divides by the output
 * size. toRecording undoes those steps in reverse order, camera first and crop last.
 */
#include "editor/overlay_geometry.h"

#include "model/aspect.h"
#include "render/layers/annotation_layer.h"

#include <cmath>

namespace velmo {

OverlayGeometry::OverlayGeometry(const Edit& edit, const Recording& recording,
                                 const FocusTrack& track, double t)
    : crop_(edit.style.crop) {
    // A short side of 1080 gives 1920 × 1080 for 16:9 and 1080 × 1920 for 9:16.
    const Size size = aspectSize(edit.style.aspect, 1080);
    out_ = QSizeF(size.width, size.height);
    // A section's look may move the screen (padding, frame) but never the crop or the aspect.
    framing_ =
        Framing::compute(edit.styled(t), edit.zooms, track, t,
                         QSizeF(recording.pixelSize.width, recording.pixelSize.height), out_);
}

Point OverlayGeometry::toOutput(Point p) const {
    const QPointF shown = framing_.map(framing_.layoutPoint(QPointF(p.x, p.y), crop_, false), out_);
    return {shown.x() / out_.width(), shown.y() / out_.height()};
}

Rect OverlayGeometry::toOutput(Rect r) const {
    if (!hasScreen()) return {};
    const Point a = toOutput(r.origin);
    const Point b = toOutput(Point{r.origin.x + r.size.width, r.origin.y + r.size.height});
    return {a, {b.x - a.x, b.y - a.y}};
}

Rect OverlayGeometry::textCallout(const Annotation& callout) const {
    const double W = out_.width(), H = out_.height();
    const Point a = toOutput(callout.from), b = toOutput(callout.to);
    // The text scale follows the square root of the zoom, so at zoom 4 it only doubles.
    const QRectF r =
        AnnotationArt::textBounds(callout, QPointF(a.x * W, a.y * H), QPointF(b.x * W, b.y * H),
                                  unitScale(out_) * std::sqrt(framing_.zoom), out_);
    return {{r.x() / W, r.y() / H}, {r.width() / W, r.height() / H}};
}

std::optional<Point> OverlayGeometry::toRecording(Point p) const {
    if (!hasScreen()) return std::nullopt;
    const QRectF& screen = framing_.rect;
    const double W = out_.width(), H = out_.height();
    // Undoes the camera: with zoom 2 and W 1920, p.x = 0.75 lies 480 pixels right of the middle,
    // so 240 pixels right of the camera's centre.
    const double px = (p.x * W - W / 2) / framing_.zoom + framing_.center.x();
    const double py = (p.y * H - H / 2) / framing_.zoom + framing_.center.y();
    const double vw = 1 - crop_.l - crop_.r, vh = 1 - crop_.t - crop_.b;
    // The screen shows only the uncropped part: with 0.1 cropped left and right, the middle of the
    // screen gives 0.1 + 0.8 × 0.5 = 0.5. Points beside the screen give values outside the crop.
    return Point{crop_.l + vw * (px - screen.x()) / screen.width(),
                 crop_.t + vh * (py - screen.y()) / screen.height()};
}

} // namespace velmo
