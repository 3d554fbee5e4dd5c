#pragma once

// Small pictures and scenes shared by the renderer tests.

#include "render/kernels/planar_kernels.h"
#include "render/scene/render_scene.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace velmo::test {

// A captured screen: coloured bands, a grid and a dark "window", opaque.
inline QImage screenPicture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const bool grid = (x % 40) < 2 || (y % 40) < 2;
            const bool window = x > w / 4 && x < w * 3 / 4 && y > h / 4 && y < h * 3 / 4;
            row[x] = grid     ? qRgb(30, 30, 30)
                     : window ? qRgb(40, 44, 52)
                              : qRgb(80 + 150 * x / w, 200 - 120 * y / h, 170);
        }
    }
    return image;
}

inline RenderScene sceneFor(QSize capture, double duration = 10) {
    RenderScene scene;
    scene.recording.mutate().duration = duration;
    scene.recording.mutate().pixelSize = {static_cast<double>(capture.width()),
                                          static_cast<double>(capture.height())};
    return scene;
}

// Text needs a GUI application object; the offscreen platform serves without a display.
// The planes of a w × h picture one after another in `memory`, sized to hold them.
inline Planes packedPlanes(std::vector<std::uint8_t>& memory, int w, int h) {
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    memory.resize(std::size_t(w * h + 2 * cw * ch));
    Planes planes;
    planes.width = w;
    planes.height = h;
    planes.data[0] = memory.data();
    planes.data[1] = memory.data() + w * h;
    planes.data[2] = memory.data() + w * h + cw * ch;
    planes.stride[0] = w;
    planes.stride[1] = planes.stride[2] = cw;
    return planes;
}

inline void ensureGuiApplication() {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "render_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv); // lives as long as the test program
}

// Mean absolute difference per channel (0..255) between two pictures of one size; 255 when the
// sizes differ.
inline double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 255;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = x.constScanLine(r);
        const auto* q = y.constScanLine(r);
        for (int i = 0; i < x.width() * 4; ++i)
            sum += std::abs(p[i] - q[i]);
    }
    return sum / (x.width() * x.height() * 4.0);
}

} // namespace velmo::test
