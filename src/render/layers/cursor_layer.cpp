/*
 * Works out one pose of the pointer per frame and uses it both to draw the pointer and to tell
 * which pixels that may touch. The pose joins the smoothed track, the shape's picture, the click
 * dip and the framing into a transform from picture pixels to output pixels. The track and the
 * arrow are kept in the cache passed in, so a frame mostly looks things up. draw() and bounds()
 * each compute the pose from the same arguments, and their margins must be changed together.
 */
#include "render/layers/cursor_layer.h"

#include "model/take_path.h"
#include "render/kernels/directional_blur.h"
#include "render/scene/cache_key.h"
#include "render/scene/overlay_pictures.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo {

namespace {

// Velocity is measured over this fixed step, so tilt and smear do not depend on the output's frame
// rate.
constexpr double kFrameStep = 1.0 / 60;

// Normalised 0..1 of the captured frame → output pixels (top-left origin).
QPointF toOutput(const Point& p, const Insets& crop, const Framing& f, QSizeF out) {
    return f.map(f.layoutPoint(QPointF(p.x, p.y), crop, false), out);
}

} // namespace

CursorShape CursorLayer::arrowShape() {
    // These points must agree with the bitmap of arrow() at four pixels each: 18 × 26 is 72 × 104,
    // and the hot spot (2, 2) is pixel (8, 8), the outline's first corner.
    CursorShape shape;
    shape.hotX = 2;
    shape.hotY = 2;
    shape.w = 18;
    shape.h = 26;
    return shape;
}

QImage CursorLayer::arrow() {
    QImage image(72, 104, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setColorSpace(RenderContext::colorSpace());
    image.fill(Qt::transparent);
    // The outline in bitmap pixels with y from the top.
    const QPointF points[] = {{8, 8},       {8, 84},      {26, 67.2},  {38.4, 94.4},
                              {50.4, 89.2}, {38.4, 62.4}, {62.4, 62.4}};
    QPainterPath outline;
    outline.addPolygon(QPolygonF(std::begin(points), std::end(points)));
    outline.closeSubpath();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen straddles the outline, so 3.2 pixels of white reach outward; the 8 pixels left free
    // at the top and left hold them.
    painter.setPen(QPen(Qt::white, 6.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::black);
    painter.drawPath(outline);
    return image;
}

std::shared_ptr<const CursorPath> CursorLayer::path(RenderCache& cache, const Recording& recording,
                                                    double smoothing) {
    // The key is built every frame, so the samples are represented by their count and last time
    // instead of being hashed one by one.
    const std::string key = CacheKey("cursorpath")
                                .add(recording.duration)
                                .add(static_cast<long long>(recording.cursor.size()))
                                .add(recording.cursor.empty() ? 0.0 : recording.cursor.back().t)
                                .add(smoothing);
    return cache.slot<CursorPath>(RenderCache::Slot::cursorPath, key, [&] {
        return std::make_shared<const CursorPath>(recording, smoothing);
    });
}

std::optional<std::pair<SharedImage, CursorShape>> CursorLayer::sprite(RenderCache& cache, int i,
                                                                       const RenderScene& scene) {
    const auto& shapes = scene.recording->cursorShapes;
    // A shape index out of range, an absent folder and a picture that fails to load all fall
    // through to the arrow below.
    if (shapes && i >= 0 && i < static_cast<int>(shapes->size()) && scene.folder.valid()) {
        const CursorShape& shape = (*shapes)[static_cast<std::size_t>(i)];
        // Only files below the take folder, never through a link, are read.
        if (isInsideTake(shape.file)) {
            if (SharedImage image = overlay_pictures::loadInTake(cache, scene.folder, shape.file))
                return std::pair{image, shape};
        }
    }
    const Layer arrowLayer = cache.sprite("arrow", [] {
        SharedImage image = held(arrow());
        return image ? Layer{image, QRectF(0, 0, 72, 104)} : Layer{};
    });
    if (arrowLayer.empty()) return std::nullopt;
    return std::pair{arrowLayer.image, arrowShape()};
}

std::optional<CursorLayer::Pose> CursorLayer::pose(RenderCache& cache, double t,
                                                   const RenderScene& scene, const Framing& f,
                                                   QSizeF out, double k) {
    const Style& style = scene.edit.style;
    const CursorStyle& cs = style.cursor;
    const Recording& rec = scene.recording;
    const auto track = path(cache, rec, cs.smoothing);
    if (!track || track->empty()) return std::nullopt;

    const std::size_t n = track->index(t);
    double alpha = 1;
    if (cs.hideIdle) {
        // Both conditions must hold to hide the pointer, and the smaller one sets the fade. With
        // ahead 0.25 and still 1.65, a is 1 and b is 0.5, so alpha is 0.5. As ahead falls to 0.05,
        // a reaches 0 and the pointer is fully back.
        const double a = (track->ahead[n] - 0.05) / 0.2;
        const double b = (track->still[n] - 1.5) / 0.3;
        const double fade = std::min(a, b);
        if (fade >= 0) {
            alpha = 1 - fade;
            // Stopping here keeps the promise that a returned pose has an alpha above 0.01.
            if (fade >= 1 || alpha <= 0.01) return std::nullopt;
        }
    }

    const auto picture = sprite(cache, track->shapes[n], scene);
    if (!picture || !picture->first || picture->first->isNull()) return std::nullopt;
    const CursorShape& shape = picture->second;

    double dip = 1;
    // Walks back from the newest click, which needs clicks in time order; the first one not after
    // t decides. The dip is a half sine over 0.2 s: 0.82 at 0.1 s and 1 again at the end, so the
    // size does not jump.
    for (auto it = rec.clicks.rbegin(); it != rec.clicks.rend(); ++it) {
        if (it->t > t) continue;
        if (t - it->t < 0.2) dip = 1 - 0.18 * std::sin(std::numbers::pi * (t - it->t) / 0.2);
        break;
    }

    const Insets& crop = style.crop;
    const Point p = track->position(t);
    // The margin of 0.02 keeps a pointer whose tip is just past the cropped edge. Written as a
    // negated test, it also rejects a position that is not a number.
    if (!(p.x > crop.l - 0.02 && p.x < 1 - crop.r + 0.02 && p.y > crop.t - 0.02 &&
          p.y < 1 - crop.b + 0.02))
        return std::nullopt;

    Pose pose;
    pose.shape = shape;
    pose.alpha = alpha;
    pose.image = picture->first;
    pose.tip = toOutput(p, crop, f, out);
    // Captured pixels per point: 2880 pixels over 1440 points gives 2, which is also assumed when
    // the point size is not known.
    const double backing = rec.pointSize && rec.pointSize->width > 0
                               ? rec.pixelSize.width / rec.pointSize->width
                               : 2.0;
    // A degenerate recording (a few pixels) scales the pointer by the output's ratio to it; the
    // pointer never grows past the frame, so its buffers stay bounded.
    const double largest = std::min(out.width(), out.height()) / std::max(shape.w, 1.0);
    pose.unit = std::min(dip * k * cs.size * backing, largest);
    // Rejects zero, negative and not-a-number sizes before they reach the transform.
    if (!(pose.unit > 0)) return std::nullopt;

    const double u = unitScale(out);
    // Turns picture pixels into output pixels by width alone, so the picture keeps its own
    // proportions. The arrow is 72 pixels for 18 points: at unit 2 that is 36 output pixels, so s
    // is 0.5.
    const double s = shape.w * pose.unit / pose.image->width();
    // The hot spot lands on the tip and the picture hangs down from there.
    QTransform transform = QTransform::fromScale(s, s) *
                           QTransform::fromTranslate(pose.tip.x() - shape.hotX * pose.unit,
                                                     pose.tip.y() - shape.hotY * pose.unit);

    const Point q = track->position(t - kFrameStep);
    // The step is a share of the whole capture, so it is divided by the share left after cropping.
    // With no crop, zoom 1 and a rect 1600 wide, a step of 0.01 is 16 pixels.
    const double dx = f.zoom * (p.x - q.x) * f.rect.width() / (1 - crop.l - crop.r);
    const double dy = f.zoom * (p.y - q.y) * f.rect.height() / (1 - crop.t - crop.b);
    pose.velocity = QPointF(dx, dy);

    // Recorded shapes 30 points wide or more stay upright. With u at 1, a dx of 20 turns the
    // pointer by 0.12 radians, and the limit of 0.32 is reached at about 53.
    if (cs.tilt && (shape.w < 30 || shape.file.empty())) {
        // Moving right turns the pointer clockwise, as if dragged through the air.
        const double angle = std::clamp(dx * 0.006 / u, -0.32, 0.32);
        // The factors apply from left to right: the tip goes to the origin, the picture turns, the
        // tip goes back. The hot spot therefore stays in place at any angle.
        transform *= QTransform::fromTranslate(-pose.tip.x(), -pose.tip.y()) *
                     QTransform().rotateRadians(angle) *
                     QTransform::fromTranslate(pose.tip.x(), pose.tip.y());
    }
    pose.transform = transform;
    return pose;
}

namespace {

// The smear along the pointer's velocity: its radius, 0 while it moves too little.
double smear(const CursorLayer::Pose& pose, const Style& style, QSizeF out) {
    const double u = unitScale(out);
    const double m = style.motionBlur;
    const double v = std::hypot(pose.velocity.x(), pose.velocity.y());
    // The threshold keeps slow moves sharp and the cap bounds the blur's buffer. With u 1 and m
    // 0.5, a velocity of 40 gives a radius of 6.
    return m > 0 && v > 2.5 * u ? std::min(22 * u, 0.3 * v * m) : 0;
}

} // namespace

// The area must cover what draw() paints, so a wider ring, smear or margin there has to be widened
// here too.
QRect CursorLayer::bounds(RenderCache& cache, double t, const RenderScene& scene, const Framing& f,
                          QSizeF out, double k) {
    const auto pose = CursorLayer::pose(cache, t, scene, f, out, k);
    if (!pose) return {};
    QRectF area;
    if (scene.edit.style.cursor.circle) {
        const double r = 15 * pose->unit + 1.5 * pose->unit; // the ring's pen reaches out
        area = QRectF(pose->tip.x() - r, pose->tip.y() - r, 2 * r, 2 * r);
    } else {
        const double radius = smear(*pose, scene.edit.style, out);
        area = pose->transform.mapRect(QRectF(pose->image->rect()))
                   .adjusted(-radius - 2, -radius - 2, radius + 2, radius + 2);
    }
    // A pixel the picture touches in part is drawn too.
    return area.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void CursorLayer::draw(QPainter& painter, RenderCache& cache, double t, const RenderScene& scene,
                       const Framing& f, QSizeF out, double k) {
    const auto pose = CursorLayer::pose(cache, t, scene, f, out, k);
    if (!pose) return;
    const Style& style = scene.edit.style;
    painter.save();
    if (style.cursor.circle) {
        const double r = 15 * pose->unit;
        const QRectF square(pose->tip.x() - r, pose->tip.y() - r, 2 * r, 2 * r);
        painter.setPen(Qt::NoPen);
        // In circle mode alpha goes into the two colours, leaving the painter's opacity as the
        // caller set it.
        painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(0.28 * pose->alpha)));
        painter.drawEllipse(square);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, static_cast<float>(0.9 * pose->alpha)),
                            1.5 * pose->unit));
        painter.drawEllipse(square);
        painter.restore();
        return;
    }

    // The copy shares its pixels with the cached picture until written to; inverting detaches it,
    // so the cache keeps the original colours.
    QImage picture = *pose->image;
    if (style.cursor.invert) picture.invertPixels(QImage::InvertRgb);
    if (const double radius = smear(*pose, style, out); radius > 0) {
        // The blur runs on the placed cursor, in a small piece of the output around it.
        const QRectF bounds = pose->transform.mapRect(QRectF(picture.rect()))
                                  .adjusted(-radius - 2, -radius - 2, radius + 2, radius + 2);
        const QRect area = bounds.toAlignedRect();
        QImage piece(area.size(), QImage::Format_ARGB32_Premultiplied);
        piece.fill(Qt::transparent);
        {
            QPainter p(&piece);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            // Shifts output coordinates so that the area's corner becomes pixel (0, 0) of the
            // piece; drawing the piece at that corner later undoes the shift.
            p.setTransform(pose->transform * QTransform::fromTranslate(-area.x(), -area.y()));
            p.drawImage(QPointF(0, 0), picture);
        }
        // The angle is taken in output space with y downward, which is why the blur runs after the
        // cursor is placed and turned.
        piece = motionBlur(piece, radius, std::atan2(pose->velocity.y(), pose->velocity.x()));
        // Multiplying keeps an opacity the caller has already set.
        painter.setOpacity(painter.opacity() * pose->alpha);
        painter.drawImage(area.topLeft(), piece);
    } else {
        painter.setOpacity(painter.opacity() * pose->alpha);
        // The second argument combines the pose with the painter's current transform instead of
        // replacing it.
        painter.setTransform(pose->transform, true);
        painter.drawImage(QPointF(0, 0), picture);
    }
    painter.restore();
}

void SceneRenderer::drawCursor(QPainter& stack, const Stage& s) {
    CursorLayer::draw(stack, cache_, s.t, s.scene, s.f, s.out, s.k);
}

} // namespace velmo
