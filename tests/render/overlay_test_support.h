#pragma once

// Shared by the overlay tests: pictures made in code, and golden pictures compared with a
// tolerance that allows a few edge pixels of text to differ.

#include "model/recording.h"
#include "render/scene/framing.h"
#include "render/scene/render_scene.h"
#include "render_fixtures.h"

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

// Mean absolute difference per channel (0..255) and the share of pixels off by more than 48.
struct Difference {
    double mean = 0;
    double outliers = 0;
};
inline Difference compare(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Difference d;
    long long sum = 0, bad = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = x.constScanLine(row);
        const auto* q = y.constScanLine(row);
        for (int i = 0; i < x.width(); ++i) {
            int worst = 0;
            for (int c = 0; c < 4; ++c) {
                const int e = std::abs(p[i * 4 + c] - q[i * 4 + c]);
                sum += e;
                worst = std::max(worst, e);
            }
            bad += worst > 48;
        }
    }
    const double pixels = static_cast<double>(x.width()) * x.height();
    d.mean = sum / (pixels * 4);
    d.outliers = bad / pixels;
    return d;
}

// Compares with tests/render/golden/overlay-<name>.png; VELMO_UPDATE_GOLDEN=1 (or a missing file)
// writes the picture instead. Text may differ by a few edge pixels between font builds.
inline void matchesGolden(const QImage& image, const std::string& name) {
    const std::filesystem::path file = std::filesystem::path(VELMO_SOURCE_DIR) /
                                       "tests/render/golden" / ("overlay-" + name + ".png");
    const char* update = std::getenv("VELMO_UPDATE_GOLDEN");
    if ((update && *update == '1') || !std::filesystem::exists(file)) {
        // Opaque pictures are stored without their alpha channel, which keeps them smaller.
        bool opaque = true;
        for (int y = 0; y < image.height() && opaque; ++y)
            for (int x = 0; x < image.width() && opaque; ++x)
                opaque = qAlpha(image.pixel(x, y)) == 255;
        const QImage stored = opaque ? image.convertToFormat(QImage::Format_RGB888) : image;
        ASSERT_TRUE(stored.save(QString::fromStdString(file.string()), "PNG", 9)) << file;
        if (!(update && *update == '1')) ADD_FAILURE() << "golden picture written: " << file;
        return;
    }
    const QImage golden(QString::fromStdString(file.string()));
    ASSERT_FALSE(golden.isNull()) << file;
    ASSERT_EQ(golden.size(), image.size()) << name;
    const Difference d = compare(image, golden);
    EXPECT_LT(d.mean, 1.5) << name;
    EXPECT_LT(d.outliers, 0.004) << name;
}

// The colour of one pixel, unpremultiplied.
inline QColor pixel(const QImage& image, double x, double y) {
    return QColor::fromRgba(image.pixel(static_cast<int>(x), static_cast<int>(y)));
}

} // namespace velmo::test
