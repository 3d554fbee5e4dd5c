/*
 * Draws an edit's callouts (text bubbles, arrows, boxes, circles, highlights and pictures) over a
 * frame. For each annotation live at the frame's time, drawCallouts() maps its two points to
 * output pixels, works out fade and arrival, and has AnnotationArt::image() paint it into a bitmap
 * of its own. That bitmap comes back with its top left in output pixels, and the arrival's shift
 * and scale apply only when it is composited. Text is measured in one place, textBubble(), so the
 * bounds reported by textBounds() and the bubble painted agree up to rounding to whole pixels.
 */
#include "render/layers/annotation_layer.h"

#include "model/cards.h"
#include "render/scene/overlay_pictures.h"
#include "render/scene/render_context.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/text_tools.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo {

namespace {

// The points may come in any order, as a callout can be dragged in any direction: (5, 1) and (2,
// 4) give left 2, top 1, size 3 × 3.
QRectF spanned(QPointF a, QPointF b) {
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                  QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

bool darkText(Annotation::Tint tint) {
    return tint == Annotation::Tint::yellow || tint == Annotation::Tint::white;
}

// A device only for measuring text at the resolution of the bitmaps drawn here.
const QImage& measuringDevice() {
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    return device;
}

// A text callout's paragraph and bubble: the bubble's top left at the callout's smaller
// corner, its size the text's with a margin around it.
struct TextBubble {
    Paragraph text;
    QRectF bounds;
};

// One axis of a bubble that starts inside the picture: moved back so it ends inside it too.
double keptInside(double start, double length, double limit) {
    // A start outside the picture is left alone, so a callout placed off it stays off. With a
    // limit of 1920 and a length of 300, a start of 1800 becomes 1620; a bubble longer than the
    // limit starts at 0 and runs off the far end.
    if (!(limit > 0) || start < 0 || start >= limit) return start;
    return std::max(0.0, std::min(start, limit - length));
}

TextBubble textBubble(const Annotation& a, QPointF from, QPointF to, double unit, QSizeF out) {
    // The margin must equal P in AnnotationArt::image(), which places the text inside the bubble
    // by it.
    const double P = 10 * unit * a.size;
    const QImage& device = measuringDevice();
    const QFont font = renderFont(device, 30 * unit * a.size, QFont::DemiBold);
    const double span = std::abs(to.x() - from.x());
    // A drag wider than 60 units sets the bubble's width, margins included: at unit 1 and size 1,
    // a span of 400 leaves 380 for text. A shorter one, or two equal points as an arrow's label
    // passes, leaves the text practically unwrapped.
    double width = span > 60 * unit ? span - 2 * P : 10000;
    // A text longer than the picture is wide wraps rather than running off it.
    if (out.width() > 2 * P) width = std::min(width, out.width() - 2 * P);
    TextBubble bubble;
    bubble.text = layoutParagraph(
        device, a.text.empty() ? QStringLiteral(" ") : QString::fromStdString(a.text), font, width);
    // The height's 1.4 P is 0.7 P above and below, matching the offset the text is drawn at. With
    // P = 10, a text of 101.3 × 36 gives a bubble of 122 × 50.
    const double w = 2 * P + std::ceil(bubble.text.size.width());
    const double h = 1.4 * P + std::ceil(bubble.text.size.height());
    bubble.bounds = QRectF(keptInside(std::min(from.x(), to.x()), w, out.width()),
                           keptInside(std::min(from.y(), to.y()), h, out.height()), w, h);
    return bubble;
}

} // namespace

QRectF AnnotationArt::textBounds(const Annotation& annotation, QPointF from, QPointF to,
                                 double unit, QSizeF out) {
    return textBubble(annotation, from, to, unit, out).bounds;
}

QColor AnnotationArt::tint(Annotation::Tint tint) {
    switch (tint) {
    case Annotation::Tint::red:
        return QColor(255, 59, 48);
    case Annotation::Tint::yellow:
        return QColor(255, 204, 0);
    case Annotation::Tint::blue:
        return QColor(10, 132, 255);
    case Annotation::Tint::green:
        return QColor(52, 199, 89);
    case Annotation::Tint::white:
        return QColor(255, 255, 255);
    case Annotation::Tint::black:
        // Leaves the switch for the near-black below, which a value outside the enum gets too.
        break;
    }
    return QColor(28, 28, 30);
}

// Only arrows use `grow`; the other kinds are painted at full extent from the start. Nothing is
// returned when there is nothing to draw or the bitmap can't be made, and the caller then skips
// the callout.
std::optional<AnnotationArt::Placed> AnnotationArt::image(const Annotation& a, QPointF from,
                                                          QPointF to, double unit, double alpha,
                                                          double grow, QSizeF out,
                                                          const QImage* picture) {
    const double s = a.size;
    const double B = 6 * unit * s;
    const double P = 10 * unit * s;
    const QPointF end = from + grow * (to - from);
    const QColor colour = tint(a.tint);

    Paragraph text;
    QRectF bounds;
    switch (a.kind) {
    case Annotation::Kind::text: {
        TextBubble bubble = textBubble(a, from, to, unit, out);
        text = std::move(bubble.text);
        bounds = bubble.bounds;
        break;
    }
    case Annotation::Kind::arrow:
        // Room for the head and its outline: the head spreads up to 4.2 B × sin 0.5, about 2 B, to
        // each side of the shaft, and at size 1 the outline adds less than 1 B.
        bounds = spanned(from, end).adjusted(-5 * B, -5 * B, 5 * B, 5 * B);
        break;
    default:
        bounds = spanned(from, to).adjusted(-2 * B, -2 * B, 2 * B, 2 * B);
        break;
    }

    const double W = out.width(), H = out.height();
    // One picture's size beyond each side: what lies further out is cropped, which bounds the
    // bitmap of a callout reaching far outside.
    const QRectF limit(-W, -H, 3 * W, 3 * H);
    const QRectF outer(QPointF(std::floor(bounds.left()), std::floor(bounds.top())),
                       QPointF(std::ceil(bounds.right()), std::ceil(bounds.bottom())));
    const QRectF C = outer.intersected(limit);
    // Written as a negation so that a NaN size is refused too. A side of 8000 or more is not
    // scaled down: the callout is left out.
    if (!(C.width() >= 2 && C.height() >= 2) || C.width() >= 8000 || C.height() >= 8000)
        return std::nullopt;

    const QRectF R = spanned(from, to);
    // So short an arrow has no usable direction, as at the beginning of its growth.
    if (a.kind == Annotation::Kind::arrow &&
        std::hypot(end.x() - from.x(), end.y() - from.y()) <= 1)
        return std::nullopt;
    if (a.kind == Annotation::Kind::image &&
        (!picture || picture->isNull() || picture->height() <= 0))
        return std::nullopt;

    QImage bitmap(static_cast<int>(C.width()), static_cast<int>(C.height()),
                  QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) return std::nullopt;
    bitmap.setColorSpace(RenderContext::colorSpace());
    // A new QImage's pixels are uninitialised.
    bitmap.fill(Qt::transparent);
    QPainter p(&bitmap);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform |
                     QPainter::TextAntialiasing);
    // From here on everything is drawn in output coordinates.
    p.translate(-C.topLeft());
    p.setOpacity(std::clamp(alpha, 0.0, 1.0));

    auto pen = [](const QColor& c, double width) {
        return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    };
    switch (a.kind) {
    case Annotation::Kind::text: {
        QColor fill = colour;
        fill.setAlphaF(0.92f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(C, 12 * unit * s, 12 * unit * s);
        p.setPen(darkText(a.tint) ? Qt::black : Qt::white);
        text.layout->draw(&p, QPointF(C.left() + P, C.top() + 0.7 * P));
        break;
    }
    case Annotation::Kind::arrow: {
        const double L = std::hypot(end.x() - from.x(), end.y() - from.y());
        const double angle = std::atan2(end.y() - from.y(), end.x() - from.x());
        // A short arrow's head takes 60% of its length; with B = 6 the cap of 25.2 is reached at a
        // length of 42.
        const double h = std::min(0.6 * L, 4.2 * B);
        // The shaft ends inside the head, whose base lies about 0.88 h behind the tip, so its
        // round cap doesn't blunt the point.
        const QPointF shaftEnd = end - 0.7 * h * QPointF(std::cos(angle), std::sin(angle));
        QPainterPath head;
        head.moveTo(end);
        head.lineTo(end - h * QPointF(std::cos(angle + 0.5), std::sin(angle + 0.5)));
        head.lineTo(end - h * QPointF(std::cos(angle - 0.5), std::sin(angle - 0.5)));
        head.closeSubpath();
        auto arrow = [&](const QColor& c, double width) {
            p.setPen(pen(c, width));
            p.setBrush(Qt::NoBrush);
            p.drawLine(from, shaftEnd);
            p.setBrush(c);
            p.drawPath(head);
        };
        // The white goes first, 4 units wider in all, leaving a rim of 2 units around the coloured
        // arrow painted over it.
        arrow(QColor::fromRgbF(1, 1, 1, 0.9f), 4 * unit + B);
        arrow(colour, B);
        break;
    }
    case Annotation::Kind::box:
        p.setPen(pen(colour, B));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(R, 10 * unit, 10 * unit);
        break;
    case Annotation::Kind::circle:
        p.setPen(pen(colour, B));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(R);
        break;
    case Annotation::Kind::highlight: {
        QColor fill = colour;
        fill.setAlphaF(0.32f);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(R, 6 * unit, 6 * unit);
        break;
    }
    case Annotation::Kind::image: {
        // The smaller ratio fits the whole picture, centred: 100 × 100 in a 400 × 200 box is drawn
        // 200 × 200, with 100 free on the left and right.
        const double scale = std::min(R.height() / picture->height(), R.width() / picture->width());
        const QSizeF size(picture->width() * scale, picture->height() * scale);
        const QRectF target(R.center() - QPointF(size.width() / 2, size.height() / 2), size);
        // The picture's own fade comes on top of the callout's.
        p.setOpacity(p.opacity() * std::clamp(alpha, 0.0, 1.0));
        p.drawImage(target, *picture);
        break;
    }
    }
    // The painter must let go of the bitmap before it is moved out.
    p.end();
    return Placed{std::move(bitmap), C.topLeft()};
}

AnnotationArt::Arrival AnnotationArt::arrival(const Annotation& a, double t) {
    const QString text = QString::fromStdString(a.text);
    const double p = std::clamp((t - a.start) / 0.35, 0.0, 1.0);
    // Falls from 1 to 0, fast at first: halfway, at 0.175 s, it is 0.125. The caller negates dy,
    // so a rise starts 28 units below its place and has 3.5 left by then.
    const double e = std::pow(1 - p, 3);
    switch (a.motion.value_or(TextMotion::fade)) {
    case TextMotion::rise:
        return {text, 1, 0, -28 * e};
    case TextMotion::pop:
        // The sine makes it overshoot: 0.78 at first, about 1.04 halfway, 1 at the end.
        return {text, 0.78 + 0.22 * (1 - e) + 0.07 * std::sin(std::numbers::pi * p), 0, 0};
    case TextMotion::slide:
        return {text, 1, -56 * e, 0};
    case TextMotion::type: {
        const int n = graphemeCount(text);
        // 25 graphemes a second, but done within 60% of the callout's time: 50 graphemes in a 2 s
        // callout take 1.2 s. An empty text gives 0, which the check below keeps from dividing.
        const double d = std::min(0.6 * (a.end - a.start), n / 25.0);
        if (d > 0) {
            const double shown = std::ceil(std::clamp((t - a.start) / d, 0.0, 1.0) * n);
            return {graphemePrefix(text, static_cast<int>(shown)), 1, 0, 0};
        }
        return {text, 1, 0, 0};
    }
    case TextMotion::fade:
        break;
    }
    return {text, 1, 0, 0};
}

void SceneRenderer::drawCallouts(QPainter& stack, const Stage& s) {
    const Style& style = s.scene.edit.style;
    // Callouts grow with the square root of the zoom, twice as large at zoom 4; the arrival's
    // shifts and the label's gap use s.u alone.
    const double unit = s.u * std::sqrt(s.f.zoom);
    auto toOutput = [&](const Point& p) {
        return s.f.map(s.f.layoutPoint(QPointF(p.x, p.y), style.crop, false), s.out);
    };
    for (const Annotation& a : s.scene.edit.annotations) {
        if (!(a.start <= s.t && s.t <= a.end)) continue;
        const bool editing = s.scene.editing == a.id;
        // Fades over 0.2 s at each end; a callout lasting only 0.2 s peaks at 0.5. The one being
        // edited is shown whole and still.
        const double alpha =
            editing ? 1
                    : std::min(1.0,
                               std::max(0.0, std::min((s.t - a.start) / 0.2, (a.end - s.t) / 0.2)));
        if (alpha <= 0.01) continue;
        const double grow = editing ? 1 : Cards::ease((s.t - a.start) / 0.3);
        AnnotationArt::Arrival arrive{QString::fromStdString(a.text), 1, 0, 0};
        if (a.kind == Annotation::Kind::text && !editing) arrive = AnnotationArt::arrival(a, s.t);
        // Without this, typing would begin with an empty bubble, as textBubble() lays out a space
        // for an empty text.
        if (a.kind == Annotation::Kind::text && arrive.text.isEmpty()) continue;
        const QPointF from = toOutput(a.from), to = toOutput(a.to);

        SharedImage picture;
        if (a.kind == Annotation::Kind::image && a.path)
            picture = overlay_pictures::load(cache_, "image:" + *a.path,
                                             overlay_pictures::calloutFolder(), *a.path);
        // A copy, as a typed text is laid out anew from the part shown so far, its bubble growing
        // with it.
        Annotation shown = a;
        shown.text = arrive.text.toStdString();
        if (auto placed =
                AnnotationArt::image(shown, from, to, unit, alpha, grow, s.out, picture.get())) {
            const QSizeF size(placed->image.size());
            const QPointF centre = placed->at + QPointF(size.width() / 2, size.height() / 2);
            stack.save();
            // The origin moves to the bitmap's centre before scaling, so a pop grows about its
            // middle.
            stack.translate(centre + QPointF(s.u * arrive.dx, -s.u * arrive.dy));
            stack.scale(arrive.scale, arrive.scale);
            stack.drawImage(QPointF(-size.width() / 2, -size.height() / 2), placed->image);
            stack.restore();
        }

        // The label is painted first, at the origin, because its place depends on its size.
        if (a.kind == Annotation::Kind::arrow && !a.text.empty()) {
            Annotation label;
            label.kind = Annotation::Kind::text;
            label.start = a.start;
            label.end = a.end;
            label.text = a.text;
            label.tint = a.tint;
            label.size = a.size;
            if (auto placed = AnnotationArt::image(label, {0, 0}, {0, 0}, unit, alpha, 1, s.out)) {
                const double lw = placed->image.width(), lh = placed->image.height();
                // At least 1, so that equal points don't divide by zero.
                const double D = std::max(std::hypot(from.x() - to.x(), from.y() - to.y()), 1.0);
                // Behind the tail, away from the tip: for an arrow from (500, 300) to (700, 300)
                // with s.u = 1 and a label 100 wide, the centre is at x = 442 and the label ends 8
                // short of the tail.
                const QPointF centre(from.x() + (from.x() - to.x()) / D * (8 * s.u + lw / 2),
                                     from.y() + (from.y() - to.y()) / D * (8 * s.u + lh / 2));
                const QPointF corner(keptInside(centre.x() - lw / 2, lw, s.out.width()),
                                     keptInside(centre.y() - lh / 2, lh, s.out.height()));
                stack.drawImage(corner, placed->image);
            }
        }
    }
}

} // namespace velmo
