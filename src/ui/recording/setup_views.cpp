/*
 * Paints three small views from values pushed into them. The setters store a picture, flag or
 * level and ask for a repaint; paintEvent later draws from those members alone. imageOf turns a
 * capture buffer into an image that owns its pixels, so a view can keep it. Camera pictures cover
 * their box through drawFilling, while stills are fitted inside it.
 */
#include "ui/recording/setup_views.h"

#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace velmo::ui {

namespace {

// The picture scaled to cover the rectangle, cropped at the sides.
void drawFilling(QPainter& p, const QRectF& box, const QImage& image) {
    if (image.isNull()) return;
    // The larger ratio covers both directions: a 640 × 480 picture in a 64 × 36 box scales by 0.1,
    // not 0.075, to 64 × 48 and starts at y = -6. What sticks out is cut by the clip path the
    // caller has set.
    double scale = std::max(box.width() / image.width(), box.height() / image.height());
    QSizeF size(image.width() * scale, image.height() * scale);
    QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                  size.width(), size.height());
    p.drawImage(target, image);
}

} // namespace

QImage imageOf(const ImageBuffer& buffer) {
    if (buffer.isNull()) return {};
    // QImage only wraps the buffer's memory here; copy() takes the pixels, so the result stays
    // valid after the buffer is gone.
    return QImage(buffer.data(), buffer.width(), buffer.height(), buffer.stride(),
                  QImage::Format_ARGB32_Premultiplied)
        .copy();
}

PreviewBox::PreviewBox(QWidget* parent) : QWidget(parent) {
    setFixedHeight(170);
    setAccessibleName(i18n("Preview of what will be recorded"));
}

void PreviewBox::showStill(QImage still, Placeholder placeholder, QString note) {
    still_ = std::move(still);
    placeholder_ = placeholder;
    // A still needs no explanation, so setting one also clears an earlier note and the accessible
    // description.
    note_ = still_.isNull() ? std::move(note) : QString();
    setAccessibleDescription(note_);
    camera_ = false;
    update();
}

void PreviewBox::showCamera(QImage picture, bool running) {
    still_ = std::move(picture);
    camera_ = true;
    running_ = running;
    update();
}

void PreviewBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    p.setClipPath(clip);
    p.fillRect(rect(), QColor(0, 0, 0, int(0.85 * 255)));
    if (camera_) {
        // Set after the ground is filled, so a stopped camera dims the picture alone; with a null
        // picture the bare ground remains.
        p.setOpacity(running_ ? 1.0 : 0.25);
        drawFilling(p, rect(), still_);
        return;
    }
    if (!still_.isNull()) {
        // A 1920 × 1080 still in a box 400 wide and 170 high becomes about 302 × 170, with some 49
        // free on each side.
        QSizeF fitted = QSizeF(still_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        QRectF target(width() / 2.0 - fitted.width() / 2, height() / 2.0 - fitted.height() / 2,
                      fitted.width(), fitted.height());
        p.drawImage(target, still_);
        return;
    }
    const QColor faint(255, 255, 255, int(0.6 * 255));
    // With a note the symbol moves up and the note stands under it.
    const double middle = note_.isEmpty() ? height() / 2.0 : height() / 2.0 - 22;
    if (!note_.isEmpty()) {
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(faint);
        p.drawText(QRectF(24, middle + 26, width() - 48, height() - middle - 30),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, note_);
    }
    if (placeholder_ == Placeholder::area) {
        // A dashed rectangle stands for "an area".
        p.setPen(QPen(faint, 2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(width() / 2.0 - 20, middle - 14, 40, 28), 3, 3);
        return;
    }
    auto pixmap = symbolPixmap(Symbol::screen, 30, faint, devicePixelRatioF());
    // size() counts device pixels: a 60 pixel pixmap at ratio 2 is 30 wide in widget units, which
    // centring needs.
    QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    p.drawPixmap(QPointF(width() / 2.0 - logical.width() / 2, middle - logical.height() / 2),
                 pixmap);
}

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setFixedSize(64, 6);
    setAccessibleName(i18n("Microphone level"));
    setAccessibleDescription(percentText(0));
}

QString LevelMeter::percentText(double value) {
    // Not clamped as the bar is: 1.2 reads as 120 percent, and 0.999 as 99.
    return i18n("%1 percent").arg(static_cast<qint64>(std::trunc(value * 100)));
}

void LevelMeter::setLevel(double value) {
    if (value == value_) return;
    value_ = value;
    setAccessibleDescription(percentText(value));
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    double r = height() / 2.0;
    p.setBrush(Theme::raised2());
    p.drawRoundedRect(QRectF(rect()), r, r);
    // Clamped for the width only: 0.5 fills 32 of 64, and 1.2 fills the bar without spilling over.
    // The colour goes by the raw level, so exactly 0.9 is still green.
    double w = width() * std::clamp(value_, 0.0, 1.0);
    if (w <= 0) return;
    p.setBrush(isLoud(value_) ? QColor(0xE5, 0x48, 0x4D) : QColor(0x30, 0xB0, 0x50));
    p.drawRoundedRect(QRectF(0, 0, w, height()), r, r);
}

CameraPicture::CameraPicture(QWidget* parent) : QWidget(parent) {
    setFixedSize(64, 36);
    setAccessibleName(i18n("Camera picture"));
}

void CameraPicture::setPicture(QImage picture, bool running) {
    picture_ = std::move(picture);
    running_ = running;
    update();
}

void CameraPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 5, 5);
    p.setClipPath(clip);
    // The black ground belongs to the picture: with the camera off both are dimmed together, so
    // the sheet shows through instead of a black box.
    p.setOpacity(running_ ? 1.0 : 0.25);
    if (picture_.isNull())
        p.fillRect(rect(), Qt::black);
    else
        drawFilling(p, rect(), picture_); // covers the whole box
}

} // namespace velmo::ui
