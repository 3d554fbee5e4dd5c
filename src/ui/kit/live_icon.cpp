/*
 * Makes an icon's pixels at the moment they are wanted. paint() turns its rectangle into device
 * pixels and goes through scaledPixmap() to pixmap(), which calls the colour function and then the
 * drawing function. No picture is kept between calls, so each paint costs one drawing. liveIcon()
 * hands the engine to a QIcon, which owns it from then on.
 */
#include "ui/kit/live_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace velmo::ui {

namespace {

// The picture of a disabled control shows at the palette's disabled text strength.
constexpr double kDisabledAlpha = 0.35;

class LiveIconEngine final : public QIconEngine {
public:
    LiveIconEngine(int size, Theme::Colour colour, IconPicture draw)
        : size_(size), colour_(colour), draw_(std::move(draw)) {}

    QIconEngine* clone() const override { return new LiveIconEngine(size_, colour_, draw_); }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QPixmap pixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State) override {
        // The picture is square, as large as the shorter side allows. The drawing function gets
        // the ratio that lands on those pixels: 40 pixels for a 16-point icon is a ratio of 2.5.
        // size_ divides here, so it must not be 0.
        const int side = std::min(pixels.width(), pixels.height());
        if (side <= 0) return {};
        QPixmap picture = draw_(colourFor(mode), size_, static_cast<double>(side) / size_);
        // Drops the ratio the drawing function may have set; scaledPixmap() puts on the one it was
        // asked for.
        picture.setDevicePixelRatio(1);
        if (picture.width() == side && picture.height() == side) return picture;
        return picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QPixmap scaledPixmap(const QSize& pixels, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap picture = pixmap(pixels, mode, state);
        picture.setDevicePixelRatio(scale);
        return picture;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        const QSize pixels(static_cast<int>(std::lround(rect.width() * ratio)),
                           static_cast<int>(std::lround(rect.height() * ratio)));
        const QPixmap picture = scaledPixmap(pixels, mode, state, ratio);
        if (picture.isNull()) return;
        const QSizeF shown = picture.deviceIndependentSize();
        // Centres the square in an oblong rectangle: 30 by 20 leaves 5 at the left and right.
        painter->drawPixmap(QPointF(rect.x() + (rect.width() - shown.width()) / 2,
                                    rect.y() + (rect.height() - shown.height()) / 2),
                            picture);
    }

private:
    QColor colourFor(QIcon::Mode mode) const {
        QColor c = colour_();
        // Multiplies the alpha the colour already has, so one at 0.5 ends at 0.175.
        if (mode == QIcon::Disabled) c.setAlphaF(static_cast<float>(c.alphaF() * kDisabledAlpha));
        return c;
    }

    int size_;
    Theme::Colour colour_;
    IconPicture draw_;
};

} // namespace

QIcon liveIcon(int size, Theme::Colour colour, IconPicture draw) {
    return QIcon(new LiveIconEngine(size, colour, std::move(draw)));
}

} // namespace velmo::ui
