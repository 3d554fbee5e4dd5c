/*
 * Sets the flags and attributes of the windows shown while recording, and builds the rounded path
 * that maskOf turns into a window mask where nothing can be translucent.
 */
#include "ui/recording/recording_windows.h"

#include "render/scene/squircle.h"

#include <QPainter>
#include <QWidget>

namespace velmo::ui {

QFont timeFont(int pixels) {
    // Digits of equal width keep a running time from shifting as it counts; the style hint finds
    // another typewriter font where the family is missing.
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(pixels);
    mono.setWeight(QFont::DemiBold);
    return mono;
}

void makeFloatingPanel(QWidget& window, bool translucent) {
    // Not WindowDoesNotAcceptFocus: the notes must take typing once clicked.
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    // Never the active window: its buttons' names would otherwise never show.
    window.setAttribute(Qt::WA_AlwaysShowToolTips);
    window.setAttribute(Qt::WA_TranslucentBackground, translucent);
}

void makeOverlay(QWidget& window, bool translucent, bool clickThrough) {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                            Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
    // Clicks then go to whatever lies under the window; otherwise it takes them, still without the
    // focus.
    if (clickThrough) flags |= Qt::WindowTransparentForInput;
    window.setWindowFlags(flags);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_AlwaysShowToolTips);
    window.setAttribute(Qt::WA_TranslucentBackground, translucent);
    window.setFocusPolicy(Qt::NoFocus);
}

QPainterPath roundedShape(QSizeF size, double radius, bool squareTop) {
    return Squircle::path(QRectF(QPointF(0, 0), size), radius,
                          squareTop ? Squircle::Square::top : Squircle::Square::none, true);
}

QBitmap maskOf(QSize size, const QPainterPath& path) {
    QBitmap mask(size);
    // Pixels left at color0 are cut away and those drawn in color1 stay visible; one bit per pixel
    // leaves no smoothed edges.
    mask.fill(Qt::color0);
    QPainter p(&mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawPath(path);
    return mask;
}

} // namespace velmo::ui
