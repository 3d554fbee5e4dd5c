/*
 * Builds a frame-shaped overlay window around a recorded area. The constructor derives the
 * window's geometry from the area and cuts the window to the ring with a mask; painting then fills
 * the same ring. Both use ring() with the window's size, and the size is fixed, so mask and
 * drawing stay matched.
 */
#include "ui/recording/area_outline.h"

#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"
#include "ui/recording/recording_layout.h"
#include "ui/recording/recording_windows.h"

#include <QPainter>

namespace velmo::ui {

namespace {

constexpr double kRadius = 6;
constexpr double kLine = 2;

QRect toQRect(const Rect& r) {
    return QRect(qRound(r.origin.x), qRound(r.origin.y), qRound(r.size.width),
                 qRound(r.size.height));
}

} // namespace

AreaOutline::AreaOutline(const QRect& area, bool translucent, QWidget* parent) : QWidget(parent) {
    makeOverlay(*this, translucent, true);
    setWindowTitle(i18n("Recorded area"));
    setAccessibleName(windowTitle());
    const QRect frame = toQRect(recording_layout::outlineFrame(
        {{double(area.x()), double(area.y())}, {double(area.width()), double(area.height())}}));
    setGeometry(frame);
    setFixedSize(frame.size());
    // The shape is the line itself: the area and the corners outside the line stay uncovered.
    setMask(maskOf(frame.size(), ring(QSizeF(frame.size()))));
}

// With a margin of 4, a 100 × 50 area has a 108 × 58 window. Horizontally the outer shape spans 1
// to 107, the inner 3 to 105 and the area 4 to 104, which leaves one clear pixel between line and
// area.
QPainterPath AreaOutline::ring(QSizeF window) {
    const QRectF outer(1, 1, window.width() - 2, window.height() - 2);
    QPainterPath path = roundedShape(outer.size(), kRadius).translated(outer.topLeft());
    const QRectF inner = outer.adjusted(kLine, kLine, -kLine, -kLine);
    QPainterPath hole =
        roundedShape(inner.size(), std::max(0.0, kRadius - kLine)).translated(inner.topLeft());
    // The hole's rounded corners would reach into the area's corner pixels: never cover them.
    const double m = recording_layout::kOutlineMargin;
    // For circular corners of radius 4 centred at (7, 7), the area's corner (4, 4) lies about 4.24
    // away, just outside the arc.
    QPainterPath area;
    area.addRect(QRectF(m, m, window.width() - 2 * m, window.height() - 2 * m));
    return path.subtracted(hole.united(area));
}

void AreaOutline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent());
    p.drawPath(ring(QSizeF(size())));
}

} // namespace velmo::ui
