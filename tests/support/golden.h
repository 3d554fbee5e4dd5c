#pragma once

// Golden pictures: small PNGs in the source tree compared with a tolerance. VELMO_UPDATE_GOLDEN=1
// (or a missing file) writes the picture instead, to be reviewed and committed.

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace velmo::test {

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

// Compares `image` with `file`. Text may differ by a few edge pixels between font builds.
inline void matchesGoldenFile(const QImage& image, const std::filesystem::path& file) {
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
    ASSERT_EQ(golden.size(), image.size()) << file;
    const Difference d = compare(image, golden);
    EXPECT_LT(d.mean, 1.5) << file;
    EXPECT_LT(d.outliers, 0.004) << file;
}

} // namespace velmo::test
