/*
 * Draws the inspector's small symbols with painter calls, so they can be made for any size, colour
 * and pixel ratio. inspectorIcon wraps inspectorSymbol in a callback that liveIcon supplies with
 * those three values. Shapes are given as fractions of the side s, so each scales as a whole, and
 * a case changes pen or brush only where it needs solid areas or a special line.
 */
#include "ui/inspector/inspector_symbols.h"

#include "ui/kit/live_icon.h"
#include "ui/kit/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <utility>

namespace velmo::ui {

QPixmap inspectorSymbol(InspectorSymbol symbol, int size, const QColor& colour, double ratio) {
    // A twelfth of the size, but at least 1.2 so small symbols don't fade: 24 gives 2, 16 about
    // 1.33, and 12 gives 1.2 instead of 1.
    const double width = std::max(1.2, size / 12.0);
    return drawnSymbol(size, colour, width, ratio, [&](QPainter& p, double s, const QPen& pen) {
        switch (symbol) {
        case InspectorSymbol::palette: {
            QPainterPath path;
            path.addEllipse(QRectF(s * 0.1, s * 0.12, s * 0.8, s * 0.76));
            p.drawPath(path);
            // From outline to solid: without a pen the dots keep their exact radius.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            // The first pair names the type for the braced ones after it. At s = 16 the first dot
            // is centred on (5.12, 5.76) with radius 0.96.
            for (auto [x, y] : {std::pair{0.32, 0.36}, {0.5, 0.28}, {0.68, 0.36}, {0.3, 0.56}})
                p.drawEllipse(QPointF(s * x, s * y), s * 0.06, s * 0.06);
            break;
        }
        case InspectorSymbol::eyedropper: {
            // The handle needs a heavier line than the given pen, so its width comes from s: 1.92
            // at 16.
            p.setPen(QPen(colour, s * 0.12, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s * 0.22, s * 0.78), QPointF(s * 0.62, s * 0.38));
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(s * 0.7, s * 0.3), s * 0.14, s * 0.14);
            break;
        }
        case InspectorSymbol::photo: {
            p.drawRoundedRect(QRectF(s * 0.1, s * 0.2, s * 0.8, s * 0.6), s * 0.08, s * 0.08);
            QPainterPath hills;
            // The path stays open, so no line is drawn along the foot of the hills; its ends at
            // 0.16 and 0.84 keep clear of the frame.
            hills.moveTo(s * 0.16, s * 0.72);
            hills.lineTo(s * 0.4, s * 0.46);
            hills.lineTo(s * 0.56, s * 0.62);
            hills.lineTo(s * 0.66, s * 0.52);
            hills.lineTo(s * 0.84, s * 0.72);
            p.drawPath(hills);
            p.drawEllipse(QPointF(s * 0.66, s * 0.34), s * 0.05, s * 0.05);
            break;
        }
        case InspectorSymbol::warning: {
            QPainterPath tri;
            tri.moveTo(s * 0.5, s * 0.1);
            tri.lineTo(s * 0.92, s * 0.86);
            tri.lineTo(s * 0.08, s * 0.86);
            tri.closeSubpath();
            p.drawPath(tri);
            p.drawLine(QPointF(s * 0.5, s * 0.38), QPointF(s * 0.5, s * 0.6));
            // A point is drawn as wide as the pen, so the dot matches the stroke above it.
            p.drawPoint(QPointF(s * 0.5, s * 0.74));
            break;
        }
        case InspectorSymbol::seal: {
            QPainterPath star;
            // Sixteen corners 22.5 degrees apart, even ones at radius 0.44 and odd ones at 0.36,
            // make a star with eight points. Corner 0 lies at (0.94, 0.5) of the side and starts
            // the path; closing it joins corner 15 back to it.
            for (int i = 0; i < 16; ++i) {
                const double a = i * 3.14159265358979 / 8;
                const double r = s * (i % 2 ? 0.36 : 0.44);
                QPointF q(s * 0.5 + r * std::cos(a), s * 0.5 + r * std::sin(a));
                i ? star.lineTo(q) : star.moveTo(q);
            }
            star.closeSubpath();
            p.drawPath(star);
            break;
        }
        case InspectorSymbol::questionMark: {
            // Dash lengths count in pen widths: a pen 2 wide gives dashes of 4 and gaps of 3.2.
            // The copy leaves pen itself solid, ready to be set again for the text.
            QPen dashed = pen;
            dashed.setDashPattern({2, 1.6});
            p.setPen(dashed);
            p.drawRoundedRect(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8), s * 0.12, s * 0.12);
            p.setPen(pen);
            QFont f;
            // Font sizes in pixels are whole numbers, so the cast cuts 8.8 at s = 16 down to 8.
            f.setPixelSize(static_cast<int>(s * 0.55));
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case InspectorSymbol::addCard: {
            p.drawRoundedRect(QRectF(s * 0.08, s * 0.2, s * 0.64, s * 0.5), s * 0.06, s * 0.06);
            // The plus is centred on (0.8, 0.72), just off the card's lower right corner at (0.72,
            // 0.7).
            p.drawLine(QPointF(s * 0.8, s * 0.56), QPointF(s * 0.8, s * 0.88));
            p.drawLine(QPointF(s * 0.64, s * 0.72), QPointF(s * 0.96, s * 0.72));
            break;
        }
        }
    });
}

QIcon inspectorIcon(InspectorSymbol symbol, Theme::Colour colour) {
    // symbol is captured by value because the callback can run after this function has returned.
    return liveIcon(16, colour, [symbol](const QColor& c, int size, double ratio) {
        return inspectorSymbol(symbol, size, c, ratio);
    });
}

} // namespace velmo::ui
