#pragma once

// Shared by the overlay tests: pictures made in code, and golden pictures compared with a
// tolerance that allows a few edge pixels of text to differ.

#include "model/recording.h"
#include "render/scene/framing.h"
#include "render/scene/render_scene.h"
#include "render_fixtures.h"
#include "support/golden.h"
#include "test_paths.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace velmo::test {

inline QImage canvas(int w, int h, QColor fill = Qt::transparent) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

// A camera picture: a warm left half, a cool right half and a face-like disc in the middle.
inline QImage cameraPicture(int w, int h) {
    QImage image = canvas(w, h, QColor(200, 120, 60));
    QPainter p(&image);
    p.fillRect(QRect(w / 2, 0, w - w / 2, h), QColor(60, 120, 200));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(240, 210, 180));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w / 2.0, h / 2.0), h / 4.0, h / 4.0);
    return image;
}

// The framing of an unzoomed 16:9 screen in an output of `out`.
inline Framing plainFraming(QSizeF out, const Style& style = {}) {
    FocusTrack track;
    track.xs = {0.5, 0.5};
    track.ys = {0.5, 0.5};
    return Framing::compute(style, {}, track, 0, QSizeF(1920, 1080), out);
}

// Compares with tests/render/golden/overlay-<name>.png (see support/golden.h).
inline void matchesGolden(const QImage& image, const std::string& name) {
    matchesGoldenFile(image, std::filesystem::path(VELMO_SOURCE_DIR) / "tests/render/golden" /
                                 ("overlay-" + name + ".png"));
}

// The colour of one pixel, unpremultiplied.
inline QColor pixel(const QImage& image, double x, double y) {
    return QColor::fromRgba(image.pixel(static_cast<int>(x), static_cast<int>(y)));
}

} // namespace velmo::test
