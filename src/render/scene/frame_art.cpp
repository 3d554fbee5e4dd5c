/*
 * Draws the decoration around the captured screen on a transparent picture: a window bar with its
 * controls, a laptop body, or just an edge line. FrameArt::image() works out the sizes, sets up
 * one painter and calls the helpers, which share its coordinates: (0, 0) is the frame's top left
 * corner and lengths are multiples of the unit u. The bar goes down first, the controls and title
 * over it, and the border last. Helpers that change the painter's state restore it, so they can be
 * called one after another.
 */
#include "render/scene/frame_art.h"

#include "render/scene/framing.h"
#include "render/scene/render_context.h"
#include "render/scene/squircle.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo {

namespace {

QColor rgb(int r, int g, int b, double a = 1) {
    QColor c(r, g, b);
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// Clamps each channel first, so a style value of 1.2 is drawn as 1 instead of reaching Qt out of
// range.
QColor fromStyle(const RGB& c, double alpha) {
    QColor q;
    q.setRgbF(static_cast<float>(std::clamp(c.r, 0.0, 1.0)),
              static_cast<float>(std::clamp(c.g, 0.0, 1.0)),
              static_cast<float>(std::clamp(c.b, 0.0, 1.0)),
              static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return q;
}

// One line of text, elided in the middle, vertically centred in `box`.
void drawText(QPainter& painter, const QString& text, const QRectF& box, double pixelSize,
              QFont::Weight weight, Qt::Alignment align, const QColor& colour) {
    // The negated test also turns away a NaN size.
    if (text.isEmpty() || !FrameArt::drawsText() || !(pixelSize > 0)) return;
    QFont font(QStringLiteral("DejaVu Sans"));
    // Qt needs a whole pixel size above 0, so 14.6 becomes 15 and 0.3 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(weight);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideMiddle, box.width());
    const double h = std::ceil(metrics.height());
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRectF(box.x(), box.center().y() - h / 2, box.width(), h),
                     static_cast<int>(align | Qt::AlignVCenter), shown);
    painter.restore();
}

// The fill runs 2u below `top`, where the gradient simply holds its lower colour. The corner
// radius is capped at the bar's height.
void bar(QPainter& painter, const Style& style, const FrameArt::Palette& pal, double W, double top,
         double R, double u) {
    painter.save();
    painter.setClipPath(Squircle::path(QRectF(0, 0, W, top + 2 * u), std::min(top, R),
                                       Squircle::Square::bottom, style.continuousCorners));
    QLinearGradient fill(0, 0, 0, top);
    fill.setColorAt(0, pal.bar);
    fill.setColorAt(1, pal.barLow);
    painter.fillRect(QRectF(0, 0, W, top + 2 * u), fill);
    // Both edge lines stay at least 1 thick when u is small, before the painter's scale is
    // applied. The lower one ends exactly at `top`.
    const double line = std::max(u, 1.0);
    painter.fillRect(QRectF(0, 0, W, line), pal.highlight);
    painter.fillRect(QRectF(0, top - line, W, line), pal.hairline);
    painter.restore();
}

// Without `round` the pen keeps Qt's square caps, which the lock's shackle in browserControls()
// relies on.
QPen strokePen(const QColor& c, double width, bool round = false) {
    QPen pen(c, width);
    if (round) {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
    }
    return pen;
}

void windowsControls(QPainter& painter, const FrameArt::Palette& pal, double W, double top,
                     double u) {
    painter.save();
    painter.setPen(strokePen(pal.icon, 1.2 * u));
    painter.setBrush(Qt::NoBrush);
    // The three signs are centred 120u, 72u and 24u from the right edge and each spans 11u. With u
    // = 1 and W = 1000 the centres are 880, 928 and 976.
    const double c = top / 2, h = 5.5 * u;
    const double minX = W - 120 * u, maxX = W - 72 * u, closeX = W - 24 * u;
    painter.drawLine(QPointF(minX - h, c), QPointF(minX + h, c));
    QPainterPath square;
    square.addRoundedRect(QRectF(maxX - h, c - h, 2 * h, 2 * h), 1.6 * u, 1.6 * u);
    painter.drawPath(square);
    painter.drawLine(QPointF(closeX - h, c - h), QPointF(closeX + h, c + h));
    painter.drawLine(QPointF(closeX - h, c + h), QPointF(closeX + h, c - h));
    painter.restore();
}

void browserControls(QPainter& painter, const Style& style, const FrameArt::Palette& pal, double W,
                     double top, double u) {
    const double c = top / 2;
    painter.save();
    painter.setPen(strokePen(pal.icon, 1.9 * u, true));
    painter.setBrush(Qt::NoBrush);
    // Half the width and half the height of the back and forward arrows, so each is 7.15u wide and
    // 13u tall.
    const double tip = 3.575 * u, arm = 6.5 * u;
    QPainterPath back;
    back.moveTo(100 * u + tip, c - arm);
    back.lineTo(100 * u - tip, c);
    back.lineTo(100 * u + tip, c + arm);
    painter.drawPath(back);
    QPainterPath forward;
    forward.moveTo(130 * u - tip, c - arm);
    forward.lineTo(130 * u + tip, c);
    forward.lineTo(130 * u - tip, c + arm);
    painter.drawPath(forward);
    // Reload: almost a full circle, gap of 0.55 radian, arrowhead at its end.
    const QPointF centre(162 * u, c);
    const double r = 7 * u;
    // Since y points down, growing angles run clockwise on screen. The arc starts at about -19
    // degrees, sweeps about 328 degrees and ends at a1, about -50 degrees, in the upper right.
    const double a1 = -0.28 * std::numbers::pi;
    const double a0 = a1 + 0.55;
    const double sweep = 2 * std::numbers::pi - 0.55;
    QPainterPath arc;
    constexpr int steps = 64;
    for (int i = 0; i <= steps; ++i) {
        const double a = a0 + sweep * i / steps;
        const QPointF p(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
        if (i == 0)
            arc.moveTo(p);
        else
            arc.lineTo(p);
    }
    painter.drawPath(arc);
    const QPointF end(centre.x() + r * std::cos(a1), centre.y() + r * std::sin(a1));
    // The direction of travel at the arc's end, so the head points onward into the gap. Its tip
    // lies 3.6u ahead of the end, and its back corners 1.44u behind and 3.6u to either side.
    const QPointF tangent(-std::sin(a1), std::cos(a1));
    const QPointF normal(std::cos(a1), std::sin(a1));
    const double a = 3.6 * u;
    QPolygonF head;
    head << end + a * tangent << end - 0.4 * a * tangent + a * normal
         << end - 0.4 * a * tangent - a * normal;
    painter.setPen(Qt::NoPen);
    painter.setBrush(pal.icon);
    painter.drawPolygon(head);
    // Address field.
    const double pw = std::max(std::min(W - 400 * u, 0.46 * W), 160 * u);
    const QRectF field((W - pw) / 2, (top - 34 * u) / 2, pw, 34 * u);
    QPainterPath pill;
    pill.addRoundedRect(field, 17 * u, 17 * u);
    painter.setBrush(pal.pill);
    painter.setPen(strokePen(pal.pillEdge, u));
    painter.drawPath(pill);
    if (!style.frameTitle.empty()) {
        const QRectF body(field.x() + 16 * u, c - 1.5 * u, 10.5 * u, 8 * u);
        QPainterPath lock;
        lock.addRoundedRect(body, 1.8 * u, 1.8 * u);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pal.icon);
        painter.drawPath(lock);
        QPainterPath shackle;
        // The shackle's ends lie 0.5u above the lock's body; the square caps of its 1.6u pen add
        // 0.8u and close that gap.
        const QPointF sc(body.x() + 5.25 * u, c - 2 * u);
        const double sr = 3 * u;
        // Moves to the arc's start first, or arcTo() would draw a line from the path's origin.
        // From 180 degrees, a sweep of -180 passes over the top.
        shackle.arcMoveTo(QRectF(sc.x() - sr, sc.y() - sr, 2 * sr, 2 * sr), 180);
        shackle.arcTo(QRectF(sc.x() - sr, sc.y() - sr, 2 * sr, 2 * sr), 180, -180);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(strokePen(pal.icon, 1.6 * u));
        painter.drawPath(shackle);
        // The text starts 35.5u inside the field and ends 20.5u before its right edge, which makes
        // up the 56u taken off.
        drawText(painter, QString::fromStdString(style.frameTitle),
                 QRectF(body.x() + 19.5 * u, field.y(), pw - 56 * u, 34 * u), 14 * u, QFont::Normal,
                 Qt::AlignLeft, pal.text);
    }
    painter.restore();
}

} // namespace

// The highlight, hairline and pill edge are translucent and tint whatever is already painted, so
// they must be drawn after the fills.
FrameArt::Palette::Palette(bool light)
    : bar(light ? rgb(243, 242, 241) : rgb(50, 50, 54)),
      barLow(light ? rgb(231, 230, 229) : rgb(41, 41, 45)),
      highlight(light ? rgb(255, 255, 255, 0.7) : rgb(255, 255, 255, 0.09)),
      hairline(light ? rgb(0, 0, 0, 0.13) : rgb(0, 0, 0, 0.6)),
      title(light ? rgb(71, 71, 75) : rgb(212, 212, 217)),
      icon(light ? rgb(119, 118, 123) : rgb(162, 162, 169)),
      pill(light ? rgb(255, 255, 255) : rgb(65, 65, 70)),
      pillEdge(light ? rgb(0, 0, 0, 0.08) : rgb(255, 255, 255, 0.08)),
      text(light ? rgb(60, 60, 64) : rgb(212, 212, 217)) {}

// Fonts need a QGuiApplication. The cast gives null, hence false, both with no application object
// and with a plain QCoreApplication.
bool FrameArt::drawsText() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

void FrameArt::lights(QPainter& painter, double height, double u) {
    static const QColor fills[3] = {rgb(255, 95, 87), rgb(254, 188, 46), rgb(40, 200, 64)};
    static const QColor rings[3] = {rgb(224, 68, 62), rgb(222, 161, 35), rgb(26, 171, 41)};
    const double d = 13 * u, xs[3] = {22 * u, 43 * u, 64 * u};
    painter.save();
    for (int i = 0; i < 3; ++i) {
        const QRectF circle(xs[i] - d / 2, height / 2 - d / 2, d, d);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fills[i]);
        painter.drawEllipse(circle);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(rings[i], 0.6 * u));
        // Insetting by half the 0.6u pen keeps the ring's outer edge on the disc's edge, so a
        // light stays 13u across.
        painter.drawEllipse(circle.adjusted(0.3 * u, 0.3 * u, -0.3 * u, -0.3 * u));
    }
    painter.restore();
}

// W is the full width of the base; the lid is 64u narrower on each side. The drawing ends sh + 66u
// down, apart from the shadow, so these offsets have to agree with the room image() takes from
// frameRoom().
void FrameArt::laptop(QPainter& painter, double W, double sh, bool light, double u) {
    const QRectF lid(64 * u, 0, W - 128 * u, sh + 40 * u);
    const QRectF base(0, sh + 40 * u, W, 26 * u);
    painter.save();
    painter.setPen(Qt::NoPen);
    // Floor shadow: a flattened radial gradient under the base.
    painter.save();
    painter.translate(W / 2, base.bottom() + 6 * u);
    // Squeezes a circle of radius 0.52W into an ellipse 31.5u high from its centre. It reaches
    // 37.5u below the base, so the part beyond the bleed is cut off.
    painter.scale(1, 31.5 * u / (0.52 * W));
    QRadialGradient floor(QPointF(0, 0), 0.52 * W);
    floor.setColorAt(0, rgb(0, 0, 0, 0.55));
    floor.setColorAt(1, rgb(0, 0, 0, 0));
    painter.fillRect(QRectF(-0.52 * W, -0.52 * W, 1.04 * W, 1.04 * W), floor);
    painter.restore();
    // Lid shell and bezel panel.
    QPainterPath shell;
    // Grown by 2u and moved down by u, the shell shows as a rim u wide above the bezel and 2u at
    // the sides. Its 24u corners are the bezel's 22u plus that growth.
    shell.addRoundedRect(lid.adjusted(-2 * u, -2 * u, 2 * u, 2 * u).translated(0, u), 24 * u,
                         24 * u);
    painter.fillPath(shell, light ? rgb(185, 187, 192) : rgb(86, 88, 94));
    QPainterPath bezel;
    bezel.addRoundedRect(lid, 22 * u, 22 * u);
    painter.fillPath(bezel, rgb(11, 11, 14));
    // Camera and lens.
    painter.setBrush(rgb(26, 27, 32));
    painter.drawEllipse(QPointF(W / 2, 10 * u), 4 * u, 4 * u);
    painter.setBrush(rgb(44, 54, 64));
    painter.drawEllipse(QPointF(W / 2, 10 * u), 2 * u, 2 * u);
    // Base with rounded lower corners.
    const double lift = 0.62 * 26 * u;
    // Makes the lower corners wider than tall: about 38.7u along the bottom against 16.1u up the
    // side.
    const double inset = 2.4 * lift;
    QPainterPath outline;
    outline.moveTo(base.topLeft());
    outline.lineTo(base.topRight());
    outline.lineTo(W, base.bottom() - lift);
    outline.quadTo(QPointF(W, base.bottom()), QPointF(W - inset, base.bottom()));
    outline.lineTo(inset, base.bottom());
    outline.quadTo(QPointF(0, base.bottom()), QPointF(0, base.bottom() - lift));
    outline.closeSubpath();
    painter.save();
    painter.setClipPath(outline);
    QLinearGradient body(0, base.top(), 0, base.bottom());
    body.setColorAt(0, light ? rgb(240, 241, 243) : rgb(78, 79, 84));
    body.setColorAt(0.45, light ? rgb(210, 212, 216) : rgb(53, 54, 58));
    body.setColorAt(1, light ? rgb(166, 168, 173) : rgb(31, 32, 35));
    painter.fillRect(base, body);
    painter.fillRect(QRectF(64 * u, base.top(), W - 128 * u, 1.6 * u), rgb(0, 0, 0, 0.38));
    // Starts 8u above the base, but the clip leaves only the lower 13u, so the thumb notch opens
    // at the base's top edge. Intersecting matters: replacing the clip would let it spill onto the
    // lid.
    const QRectF notch(0.43 * W, base.top() - 8 * u, 0.14 * W, 21 * u);
    QPainterPath notchPath;
    notchPath.addRoundedRect(notch, 9 * u, 9 * u);
    painter.setClipPath(notchPath, Qt::IntersectClip);
    QLinearGradient thumb(0, notch.top(), 0, notch.bottom());
    thumb.setColorAt(0, light ? rgb(176, 178, 183) : rgb(30, 31, 34));
    thumb.setColorAt(1, light ? rgb(208, 210, 214) : rgb(48, 49, 53));
    painter.fillRect(notch, thumb);
    painter.restore();
    painter.restore();
}

std::optional<QImage> FrameArt::image(const Style& style, QSizeF screen, QSizeF out, bool light,
                                      double radius, double bleed, double scale) {
    const double u = unitScale(out);
    const FrameRoom room = frameRoom(style.frame);
    const double top = room.top * u, bottom = room.bottom * u, side = room.side * u;
    const double W = screen.width() + 2 * side;
    const double H = screen.height() + top + bottom;
    const double pw = scale * (W + 2 * bleed), ph = scale * (H + 2 * bleed);
    // The negated tests also refuse NaN. With both sides at least 2, the area limit keeps each
    // below 1e9, so the casts to int fit.
    if (!(pw >= 2) || !(ph >= 2) || pw * ph > 1e9) return std::nullopt;
    QImage img(static_cast<int>(pw), static_cast<int>(ph), QImage::Format_ARGB32_Premultiplied);
    if (img.isNull()) return std::nullopt;
    img.setColorSpace(RenderContext::colorSpace());
    // A new QImage holds undefined pixels, so it must be cleared before translucent paint goes on.
    img.fill(Qt::transparent);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaling comes first, so the bleed is scaled too: with bleed 20 and scale 2, the frame's
    // corner lands on pixel (40, 40).
    painter.scale(scale, scale);
    painter.translate(bleed, bleed);
    const Palette pal(light);
    const QPainterPath outline =
        Squircle::path(QRectF(0, 0, W, H), radius, false, style.continuousCorners);
    const QString title = QString::fromStdString(style.frameTitle);
    switch (style.frame) {
    case ScreenFrame::none:
        // With no frame and no border, a rounded screen gets a faint white line and a square one
        // an empty picture. With a border, control goes on to the common stroke at the end.
        if (style.border <= 0) {
            if (style.radius > 0)
                painter.strokePath(outline, QPen(rgb(255, 255, 255, 0.1), std::max(u, 1.0)));
            return img;
        }
        break;
    case ScreenFrame::macOS:
        bar(painter, style, pal, W, top, radius, u);
        lights(painter, top, u);
        drawText(painter, title, QRectF(0.2 * W, 0, 0.6 * W, top), 15 * u, QFont::DemiBold,
                 Qt::AlignHCenter, pal.title);
        break;
    case ScreenFrame::windows:
        bar(painter, style, pal, W, top, radius, u);
        drawText(painter, title, QRectF(18 * u, 0, 0.6 * W, top), 14 * u, QFont::Normal,
                 Qt::AlignLeft, pal.title);
        windowsControls(painter, pal, W, top, u);
        break;
    case ScreenFrame::browser:
        bar(painter, style, pal, W, top, radius, u);
        lights(painter, top, u);
        browserControls(painter, style, pal, W, top, u);
        break;
    case ScreenFrame::macbook:
        laptop(painter, W, screen.height(), light, u);
        // Returns before the border, so a laptop never gets one.
        return img;
    }
    // The pen is centred on the outline, hence the factor 2: a border of 3 at u = 1 gives a 6 wide
    // stroke, 3 inside and 3 outside. The outer half needs at least that much bleed to show in
    // full.
    if (style.border > 0)
        painter.strokePath(
            outline, QPen(fromStyle(style.borderColor, style.borderOpacity), 2 * style.border * u));
    return img;
}

} // namespace velmo
