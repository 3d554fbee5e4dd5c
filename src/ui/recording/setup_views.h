#pragma once

// The small live views of the new-recording sheet: the preview box (a still of what would be
// recorded, the live camera in camera mode, or a placeholder), the microphone level bar and
// the camera picture. They draw what they are given; the sheet feeds them.
//
// Threads: main thread.

#include "platform/media/image_buffer.h"

#include <QImage>
#include <QWidget>

namespace velmo::ui {

QImage imageOf(const ImageBuffer& buffer);

class PreviewBox final : public QWidget {
public:
    enum class Placeholder { display, window, area };
    explicit PreviewBox(QWidget* parent = nullptr);
    // A still, scaled to fit; a null image shows the placeholder, with `note` under it when
    // given (why there is no still).
    void showStill(QImage still, Placeholder placeholder, QString note = {});
    const QString& note() const { return note_; }
    // The camera, filling the box; dimmed while it does not run.
    void showCamera(QImage picture, bool running);
    bool showsStill() const { return !still_.isNull() && !camera_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage still_;
    Placeholder placeholder_ = Placeholder::display;
    QString note_;
    bool camera_ = false;
    bool running_ = false;
};

class LevelMeter final : public QWidget {
public:
    explicit LevelMeter(QWidget* parent = nullptr);
    void setLevel(double value);
    double level() const { return value_; }
    // Green up to 0.9, red above.
    static bool isLoud(double value) { return value > 0.9; }
    // "%lld percent" with the value × 100, truncated.
    static QString percentText(double value);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double value_ = 0;
};

class CameraPicture final : public QWidget {
public:
    explicit CameraPicture(QWidget* parent = nullptr);
    void setPicture(QImage picture, bool running);
    const QImage& picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture_;
    bool running_ = false;
};

} // namespace velmo::ui
