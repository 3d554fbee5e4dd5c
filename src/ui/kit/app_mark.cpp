#include "ui/kit/app_mark.h"

#include "render/scene/squircle.h"

#include <QPainter>
#include <QPainterPath>

namespace velmo::ui {

void paintAppMark(QPainter& painter, const QRectF& rect) {
    const double s = rect.width();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.031f, 0.482f, 0.902f));
    painter.drawPath(Squircle::path(QRectF(0, 0, s, s), 0.225 * s, false, true));

    QPen pen(Qt::white, 0.045 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath brackets;
    auto bracket = [&](double x0, double y0, double x1, double y1, double x2, double y2) {
        brackets.moveTo(x0 * s, y0 * s);
        brackets.lineTo(x1 * s, y1 * s);
        brackets.lineTo(x2 * s, y2 * s);
    };
    bracket(0.23, 0.35, 0.23, 0.23, 0.35, 0.23);
    bracket(0.77, 0.35, 0.77, 0.23, 0.65, 0.23);
    bracket(0.23, 0.65, 0.23, 0.77, 0.35, 0.77);
    bracket(0.77, 0.65, 0.77, 0.77, 0.65, 0.77);
    painter.drawPath(brackets);
    painter.drawEllipse(QRectF(0.37 * s, 0.37 * s, 0.26 * s, 0.26 * s));

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(0.46 * s, 0.46 * s, 0.08 * s, 0.08 * s));
    painter.restore();
}

QImage appMarkImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintAppMark(painter, QRectF(0, 0, size, size));
    return image;
}

QIcon appMarkIcon() {
    // Painted once: the application, its window and the tray show the same mark. Never
    // destroyed: a static icon would free its pixmaps after the application object is gone.
    // X takes window icons unpremultiplied, for every size at every window's creation: kept in
    // that form, and no larger than 128 (a 256 one alone would be three times all the others).
    static const QIcon* icon = [] {
        auto* painted = new QIcon;
        for (int size : {16, 22, 32, 48, 64, 128})
            painted->addPixmap(QPixmap::fromImage(
                appMarkImage(size).convertToFormat(QImage::Format_ARGB32), Qt::NoFormatConversion));
        return painted;
    }();
    return *icon;
}

AppMark::AppMark(int size, QWidget* parent) : QWidget(parent) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void AppMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintAppMark(painter, QRectF(0, 0, width(), height()));
}

} // namespace velmo::ui
