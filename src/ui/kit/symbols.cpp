/*
 * Draws the symbols as vector strokes and fills. symbolIcon() wraps symbolPixmap() in a live icon,
 * symbolPixmap() picks a line width, drawnSymbol() prepares the pixmap and painter, and
 * drawSymbol() draws the shape. Coordinates are fractions of the side, with y running downwards,
 * so one description serves all sizes. themedSymbol() puts the desktop's icon theme in front of
 * the drawn icon.
 */
#include "ui/kit/symbols.h"

#include "ui/kit/live_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <utility>

namespace velmo::ui {

// Calls `draw` with a painter in points, whatever the pixel ratio, with the pen set and no brush.
// `draw` runs before this returns, so it may capture by reference.
QPixmap drawnSymbol(int size, const QColor& colour, double lineWidth, double pixelRatio,
                    const std::function<void(QPainter&, double, const QPen&)>& draw) {
    QPixmap pixmap(QSize(size, size) * pixelRatio);
    pixmap.fill(Qt::transparent);
    {
        // Scaled by hand: a painter leaves a picture smaller than its size (a ratio below 1) at
        // full size, and the symbol's right and lower part off the picture.
        QPainter p(&pixmap);
        // Uses the pixmap's real size, not pixelRatio, as the pixel count was rounded: 15 points
        // at 1.5 make 23 pixels, and the scale is 23/15.
        p.scale(static_cast<double>(pixmap.width()) / size,
                static_cast<double>(pixmap.height()) / size);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(colour, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        draw(p, size, pen);
    }
    // Set only after the painter has ended. With a ratio of 2 set before, the painter would scale
    // by 2 itself, on top of the scaling above.
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

namespace {

// A tray with an arrow leaving it (up) or entering it (down).
void trayArrow(QPainter& p, double s, bool up) {
    QPainterPath tray;
    tray.moveTo(s * 0.2, s * 0.5);
    tray.lineTo(s * 0.2, s * 0.88);
    tray.lineTo(s * 0.8, s * 0.88);
    tray.lineTo(s * 0.8, s * 0.5);
    p.drawPath(tray);
    p.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.66));
    // The shaft is the same both ways; only the head moves. Up, the tip is at 0.1 with its wings
    // ending lower, at 0.26; down, the tip is at 0.66 with its wings ending higher, at 0.5.
    const double tip = up ? 0.1 : 0.66, wing = up ? 0.26 : 0.5;
    p.drawLine(QPointF(s * 0.5, s * tip), QPointF(s * 0.34, s * wing));
    p.drawLine(QPointF(s * 0.5, s * tip), QPointF(s * 0.66, s * wing));
}

} // namespace

QPixmap symbolPixmap(Symbol symbol, int size, const QColor& colour, double pixelRatio) {
    // A twelfth of the size, but at least 1.2 so small symbols don't grow faint: 24 points give 2,
    // while 12 would give 1 and get 1.2.
    const double width = std::max(1.2, size / 12.0);
    return drawnSymbol(
        size, colour, width, pixelRatio,
        [&](QPainter& p, double s, const QPen& pen) { drawSymbol(p, symbol, s, pen); });
}

QIcon symbolIcon(Symbol symbol, int size, Theme::Colour colour) {
    // The symbol is captured by value because the icon keeps this function long after the call has
    // returned.
    return liveIcon(size, colour, [symbol](const QColor& c, int points, double ratio) {
        return symbolPixmap(symbol, points, c, ratio);
    });
}

QIcon themedSymbol(const char* themeName, Symbol symbol, Theme::Colour colour, int size) {
    // The drawn icon is the fallback, used when the icon theme has none of that name. A theme's
    // own icon doesn't take `colour`.
    return QIcon::fromTheme(QString::fromLatin1(themeName), symbolIcon(symbol, size, colour));
}

// Expects the painter to carry `pen` already and to have no brush: most outline shapes are drawn
// with what is set. Several cases change pen or brush and leave them so; a caller that goes on
// drawing must save and restore the painter.
void drawSymbol(QPainter& p, Symbol symbol, double s, const QPen& pen) {
    const QColor colour = pen.color();
    switch (symbol) {
    case Symbol::screen: {
        QPen dashed = pen;
        // Dashes are measured in pen widths: with a 2-point pen, 4 on and 3.2 off. The round caps
        // add half a width at each end of a dash, so the gap seen is 0.6 of a width.
        dashed.setDashPattern({2, 1.6});
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.2, s * 0.8, s * 0.6), s * 0.08, s * 0.08);
        // The dot is filled without a pen; otherwise the dashed outline would go round it too.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(s * 0.5, s * 0.5), s * 0.13, s * 0.13);
        break;
    }
    case Symbol::microphone:
        p.drawRoundedRect(QRectF(s * 0.37, s * 0.1, s * 0.26, s * 0.48), s * 0.13, s * 0.13);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Half a turn
        // from 180 degrees is the lower half, whose lowest point, 0.3 + 0.42 = 0.72, is where the
        // stem begins.
        p.drawArc(QRectF(s * 0.25, s * 0.3, s * 0.5, s * 0.42), 180 * 16, 180 * 16);
        p.drawLine(QPointF(s * 0.5, s * 0.72), QPointF(s * 0.5, s * 0.88));
        break;
    case Symbol::camera: {
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.28, s * 0.56, s * 0.44), s * 0.08, s * 0.08);
        QPainterPath lens;
        // The narrow side, at 0.66, faces the body, whose right edge is at 0.64.
        lens.moveTo(s * 0.66, s * 0.44);
        lens.lineTo(s * 0.92, s * 0.3);
        lens.lineTo(s * 0.92, s * 0.7);
        lens.lineTo(s * 0.66, s * 0.56);
        lens.closeSubpath();
        p.drawPath(lens);
        break;
    }
    case Symbol::allowed: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        // The tick is white whatever the symbol's colour, and its width comes from the side rather
        // than from `pen`, so it keeps its proportion to the disc at small sizes.
        QPen tick(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(s * 0.3, s * 0.52);
        path.lineTo(s * 0.44, s * 0.66);
        path.lineTo(s * 0.7, s * 0.36);
        p.drawPath(path);
        break;
    }
    case Symbol::notAllowed: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
        p.setPen(QPen(Qt::white, s * 0.11, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.5, s * 0.27), QPointF(s * 0.5, s * 0.56));
        // A point drawn with a round cap is a dot as wide as the pen, here 0.11 of the side.
        p.drawPoint(QPointF(s * 0.5, s * 0.73));
        break;
    }
    case Symbol::missing:
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        break;
    case Symbol::folder: {
        QPainterPath path;
        path.moveTo(s * 0.1, s * 0.78);
        path.lineTo(s * 0.1, s * 0.24);
        // The top edge steps down between 0.38 and 0.46, which leaves the raised tab at the left.
        path.lineTo(s * 0.38, s * 0.24);
        path.lineTo(s * 0.46, s * 0.34);
        path.lineTo(s * 0.9, s * 0.34);
        path.lineTo(s * 0.9, s * 0.78);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Symbol::pause:
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.12, s * 0.2, s * 0.76), s * 0.05, s * 0.05);
        p.drawRoundedRect(QRectF(s * 0.6, s * 0.12, s * 0.2, s * 0.76), s * 0.05, s * 0.05);
        break;
    case Symbol::play: {
        QPainterPath path;
        // The box of the triangle is centred at 0.55, a little to the right, as most of its area
        // lies at the left.
        path.moveTo(s * 0.22, s * 0.1);
        path.lineTo(s * 0.88, s * 0.5);
        path.lineTo(s * 0.22, s * 0.9);
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(path);
        break;
    }
    case Symbol::stop:
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76), s * 0.12, s * 0.12);
        break;
    case Symbol::stopCircle: {
        QPainterPath path;
        path.addEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
        QPainterPath square;
        square.addRoundedRect(QRectF(s * 0.33, s * 0.33, s * 0.34, s * 0.34), s * 0.05, s * 0.05);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // The square is cut out as a hole, so what lies behind shows through it instead of a
        // second colour.
        p.drawPath(path.subtracted(square));
        break;
    }
    case Symbol::slower:
    case Symbol::faster: {
        const bool two = symbol == Symbol::faster;
        // Both symbols point right: one chevron in the middle for slower, two for faster, moved
        // 0.14 either way so that they span 0.24 to 0.76. The second shift is read only for
        // faster.
        const double shifts[] = {two ? -s * 0.14 : 0.0, s * 0.14};
        for (int i = 0; i < (two ? 2 : 1); ++i) {
            const double dx = shifts[i];
            QPainterPath chevron;
            chevron.moveTo(s * 0.38 + dx, s * 0.22);
            chevron.lineTo(s * 0.62 + dx, s * 0.5);
            chevron.lineTo(s * 0.38 + dx, s * 0.78);
            p.drawPath(chevron);
        }
        break;
    }
    case Symbol::snowflake: {
        // Three crossing strokes with a small V at each end.
        const QPointF c(s * 0.5, s * 0.5);
        for (int i = 0; i < 6; ++i) {
            // Each arm starts from the unturned painter. Without the save and restore the turns
            // would add up, 0, 60, 180 and so on, and the centre would move at each step.
            p.save();
            p.translate(c);
            // Six arms 60 degrees apart; opposite arms join at the centre into one stroke.
            p.rotate(60.0 * i);
            p.drawLine(QPointF(0, 0), QPointF(0, -s * 0.42));
            p.drawLine(QPointF(0, -s * 0.26), QPointF(-s * 0.1, -s * 0.36));
            p.drawLine(QPointF(0, -s * 0.26), QPointF(s * 0.1, -s * 0.36));
            p.restore();
        }
        break;
    }
    case Symbol::alignLeft:
        // Each pair is a line's height and its length. Naming the type of the first pair lets the
        // others be plain braces.
        for (auto [y, w] : {std::pair{0.22, 0.76}, {0.41, 0.52}, {0.6, 0.76}, {0.79, 0.44}})
            p.drawLine(QPointF(s * 0.12, s * y), QPointF(s * (0.12 + w), s * y));
        break;
    case Symbol::sparkles: {
        // A four-pointed star: its points joined by curves bowed towards the centre.
        auto star = [&](double cx, double cy, double r) {
            QPainterPath path;
            const QPointF c(s * cx, s * cy);
            const double k = s * r;
            path.moveTo(c + QPointF(0, -k));
            // The centre is the control point of each curve. Halfway along, the curve is at a
            // quarter of k to each side, where a straight edge would be at half of k; that makes
            // the points slender.
            path.quadTo(c, c + QPointF(k, 0));
            path.quadTo(c, c + QPointF(0, k));
            path.quadTo(c, c + QPointF(-k, 0));
            path.quadTo(c, c + QPointF(0, -k));
            p.drawPath(path);
        };
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // Centre and reach of each star: the first spans 0.06 to 0.78 across and 0.22 to 0.94
        // down, leaving the right side to the two small ones.
        star(0.42, 0.58, 0.36);
        star(0.78, 0.22, 0.18);
        star(0.82, 0.8, 0.13);
        break;
    }
    case Symbol::note:
        p.drawRoundedRect(QRectF(s * 0.18, s * 0.1, s * 0.64, s * 0.8), s * 0.08, s * 0.08);
        // The lines of text keep 0.14 clear of the sheet's sides, which are at 0.18 and 0.82.
        for (double y : {0.34, 0.5, 0.66})
            p.drawLine(QPointF(s * 0.32, s * y), QPointF(s * 0.68, s * y));
        break;
    case Symbol::alignCenter:
        // The lengths of alignLeft, but half to each side of the middle: 0.76 runs from 0.12 to
        // 0.88.
        for (auto [y, w] : {std::pair{0.22, 0.76}, {0.41, 0.52}, {0.6, 0.76}, {0.79, 0.44}})
            p.drawLine(QPointF(s * (0.5 - w / 2), s * y), QPointF(s * (0.5 + w / 2), s * y));
        break;
    case Symbol::captionsBubble: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(s * 0.08, s * 0.14, s * 0.84, s * 0.58), s * 0.14, s * 0.14);
        QPainterPath tail;
        tail.moveTo(s * 0.26, s * 0.68);
        tail.lineTo(s * 0.22, s * 0.9);
        tail.lineTo(s * 0.46, s * 0.7);
        // The tail begins above the bubble's lower edge at 0.72, so the two overlap and united()
        // gives one outline with no line across the join.
        p.drawPath(bubble.united(tail));
        p.drawLine(QPointF(s * 0.26, s * 0.36), QPointF(s * 0.56, s * 0.36));
        p.drawLine(QPointF(s * 0.64, s * 0.36), QPointF(s * 0.74, s * 0.36));
        p.drawLine(QPointF(s * 0.26, s * 0.52), QPointF(s * 0.42, s * 0.52));
        p.drawLine(QPointF(s * 0.5, s * 0.52), QPointF(s * 0.74, s * 0.52));
        break;
    }
    case Symbol::waveformSearch: {
        // Each pair is a bar's place and its height, centred on 0.42: the tallest, 0.5, runs from
        // 0.17 to 0.67.
        for (auto [x, h] : {std::pair{0.1, 0.2}, {0.24, 0.5}, {0.38, 0.34}, {0.52, 0.14}})
            p.drawLine(QPointF(s * x, s * (0.42 - h / 2)), QPointF(s * x, s * (0.42 + h / 2)));
        p.drawEllipse(QPointF(s * 0.64, s * 0.62), s * 0.17, s * 0.17);
        // Begins on the ring: at 45 degrees a radius of 0.17 reaches 0.12 to the right and 0.12
        // down from the centre.
        p.drawLine(QPointF(s * 0.76, s * 0.74), QPointF(s * 0.9, s * 0.88));
        break;
    }
    case Symbol::musicList: {
        // The third line stops at 0.34 to leave room for the note's head, which begins at 0.6.
        for (auto [y, w] : {std::pair{0.2, 0.5}, {0.38, 0.5}, {0.56, 0.26}})
            p.drawLine(QPointF(s * 0.08, s * y), QPointF(s * (0.08 + w), s * y));
        // A quaver: its stem, its flag and a filled head.
        p.drawLine(QPointF(s * 0.8, s * 0.78), QPointF(s * 0.8, s * 0.3));
        p.drawLine(QPointF(s * 0.8, s * 0.3), QPointF(s * 0.92, s * 0.4));
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        // Drawn last, as it needs the pen off. The head reaches 0.82 and so covers the foot of the
        // stem at 0.8.
        p.drawEllipse(QPointF(s * 0.71, s * 0.8), s * 0.11, s * 0.09);
        break;
    }
    case Symbol::trayIn:
    case Symbol::trayOut:
        trayArrow(p, s, symbol == Symbol::trayOut);
        break;
    case Symbol::plus:
        p.drawLine(QPointF(s * 0.5, s * 0.16), QPointF(s * 0.5, s * 0.84));
        p.drawLine(QPointF(s * 0.16, s * 0.5), QPointF(s * 0.84, s * 0.5));
        break;
    case Symbol::display:
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.16, s * 0.84, s * 0.54), s * 0.06, s * 0.06);
        p.drawLine(QPointF(s * 0.5, s * 0.7), QPointF(s * 0.5, s * 0.84));
        p.drawLine(QPointF(s * 0.32, s * 0.86), QPointF(s * 0.68, s * 0.86));
        break;
    case Symbol::window:
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.16, s * 0.84, s * 0.68), s * 0.08, s * 0.08);
        p.drawLine(QPointF(s * 0.08, s * 0.34), QPointF(s * 0.92, s * 0.34));
        // The three dots sit in the title strip, halfway between the top edge at 0.16 and the line
        // at 0.34.
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (double x : {0.17, 0.27, 0.37})
            p.drawEllipse(QPointF(s * x, s * 0.25), s * 0.03, s * 0.03);
        break;
    case Symbol::area: {
        QPen dashed = pen;
        // The same dash as Symbol::screen, without the dot.
        dashed.setDashPattern({2, 1.6});
        p.setPen(dashed);
        p.drawRoundedRect(QRectF(s * 0.1, s * 0.2, s * 0.8, s * 0.6), s * 0.06, s * 0.06);
        break;
    }
    case Symbol::speaker: {
        QPainterPath body;
        body.moveTo(s * 0.1, s * 0.38);
        body.lineTo(s * 0.26, s * 0.38);
        body.lineTo(s * 0.46, s * 0.2);
        body.lineTo(s * 0.46, s * 0.8);
        body.lineTo(s * 0.26, s * 0.62);
        body.lineTo(s * 0.1, s * 0.62);
        body.closeSubpath();
        p.drawPath(body);
        // From 50 degrees below three o'clock to 50 above, so the waves open to the right. Both
        // arcs are centred on half the height, and their outermost points are at 0.64 and 0.86.
        p.drawArc(QRectF(s * 0.4, s * 0.34, s * 0.24, s * 0.32), -50 * 16, 100 * 16);
        p.drawArc(QRectF(s * 0.4, s * 0.2, s * 0.46, s * 0.6), -50 * 16, 100 * 16);
        break;
    }
    case Symbol::timer:
        p.drawEllipse(QPointF(s * 0.5, s * 0.56), s * 0.34, s * 0.34);
        p.drawLine(QPointF(s * 0.5, s * 0.56), QPointF(s * 0.5, s * 0.36));
        p.drawLine(QPointF(s * 0.42, s * 0.1), QPointF(s * 0.58, s * 0.1));
        // The button's stem ends at 0.22, the top of the ring: 0.56 less the radius of 0.34.
        p.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.22));
        break;
    }
}

} // namespace velmo::ui
