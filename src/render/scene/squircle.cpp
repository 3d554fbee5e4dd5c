#include "render/scene/squircle.h"

#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmo {

double Squircle::cornerSize(const QRectF& rect, double radius, bool continuous) {
    const double r = continuous ? radius * 1.3 : radius;
    return std::min({r, rect.width() / 2, rect.height() / 2});
}

QPainterPath Squircle::path(const QRectF& rect, double radius, bool squareTop, bool continuous) {
    return path(rect, radius, squareTop ? Square::top : Square::none, continuous);
}

QPainterPath Squircle::path(const QRectF& rect, double radius, Square square, bool continuous) {
    QPainterPath out;
    if (!(rect.width() > 0) || !(rect.height() > 0)) return out;
    const double r = cornerSize(rect, radius, continuous);
    if (!(r > 0.01)) {
        out.addRect(rect);
        return out;
    }
    const int n = continuous ? 16 : 8;
    const double p = continuous ? 0.5 : 1.0;
    std::vector<QPointF> profile;
    for (int j = 0; j <= n; ++j) {
        const double a = static_cast<double>(j) / n * std::numbers::pi / 2;
        profile.emplace_back(std::pow(std::sin(a), p), std::pow(std::cos(a), p));
    }
    // Built with y growing upwards ("hi" is the edge at the largest y), then mirrored for the
    // visual top, so that the square pair of corners ends up where asked.
    const double x0 = rect.left(), x1 = rect.right(), y0 = rect.top(), y1 = rect.bottom();
    const bool squareHi = square != Square::none;
    QPolygonF poly;
    if (squareHi) {
        poly << QPointF(x1, y1);
    } else {
        for (int j = 0; j <= n; ++j)
            poly << QPointF(x1 - r + r * profile[j].x(), y1 - r + r * profile[j].y());
    }
    for (int j = n; j >= 0; --j)
        poly << QPointF(x1 - r + r * profile[j].x(), y0 + r - r * profile[j].y());
    for (int j = 0; j <= n; ++j)
        poly << QPointF(x0 + r - r * profile[j].x(), y0 + r - r * profile[j].y());
    if (squareHi) {
        poly << QPointF(x0, y1);
    } else {
        for (int j = n; j >= 0; --j)
            poly << QPointF(x0 + r - r * profile[j].x(), y1 - r + r * profile[j].y());
    }
    if (square != Square::bottom) {
        // The visual top is the smallest y: mirror about the rect's middle.
        for (auto& pt : poly)
            pt.setY(y0 + y1 - pt.y());
    }
    out.addPolygon(poly);
    out.closeSubpath();
    return out;
}

} // namespace velmo
