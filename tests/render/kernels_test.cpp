#include "render/kernels/directional_blur.h"
#include "render/kernels/gaussian_blur.h"
#include "render/kernels/layer_blit.h"
#include "render/kernels/pixel_kernels.h"
#include "render/scene/render_context.h"

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>

namespace velmo {
namespace {

QImage pattern(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgba((x * 7) % 256, (y * 5) % 256, (x * y) % 256, 255));
    return image;
}

// Runs fn with the shared context limited to one thread, then restores it.
template <class F> auto singleThreaded(F fn) {
    auto& context = RenderContext::shared();
    const int before = context.threads();
    context.setThreads(1);
    auto result = fn();
    context.setThreads(before);
    return result;
}

TEST(BoxWidths, VarianceMatchesSigma) {
    for (double sigma : {1.0, 2.5, 20.0, 58.0}) {
        const auto widths = boxWidths(sigma);
        double variance = 0;
        for (int w : widths) {
            EXPECT_EQ(w % 2, 1);
            variance += (w * w - 1) / 12.0;
        }
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.6) << sigma;
    }
}

TEST(GaussianBlur, EdgeModes) {
    // A flat opaque image stays flat with repeated edges, and fades at the border when the
    // outside is transparent.
    QImage flat(64, 32, QImage::Format_ARGB32_Premultiplied);
    flat.fill(qRgba(200, 100, 50, 255));
    QImage clamped = flat;
    gaussianBlur(clamped, 6, BlurEdge::clamp);
    EXPECT_EQ(clamped, flat);
    QImage faded = flat;
    gaussianBlur(faded, 6, BlurEdge::transparent);
    EXPECT_LT(qAlpha(faded.pixel(0, 0)), 128);
    EXPECT_EQ(qAlpha(faded.pixel(32, 16)), 255);
}

TEST(GaussianBlur, SpreadsAnImpulseSymmetrically) {
    QImage dot(41, 41, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(20, 20, qRgba(255, 255, 255, 255));
    gaussianBlur(dot, 3, BlurEdge::transparent);
    EXPECT_EQ(dot.pixel(17, 20), dot.pixel(23, 20));
    EXPECT_EQ(dot.pixel(20, 17), dot.pixel(20, 23));
    EXPECT_GT(qAlpha(dot.pixel(20, 20)), qAlpha(dot.pixel(24, 20)));
}

TEST(Kernels, SameOutputWhateverTheThreadCount) {
    const QImage input = pattern(301, 173);
    auto run = [&] {
        QImage blurred = input;
        gaussianBlur(blurred, 9, BlurEdge::clamp);
        QImage graded = input;
        std::vector<float> cube(4 * 4 * 4 * 4);
        for (size_t i = 0; i < cube.size(); ++i)
            cube[i] = static_cast<float>((i * 37) % 100) / 100;
        applyColorCube(graded, cube, 4, graded.rect());
        applyGrain(graded, 0.8, {3, 5}, {0, 0});
        sharpenLuminance(graded, 0.2, 2.4);
        return std::vector<QImage>{blurred, graded, zoomBlur(input, {150, 80}, 12),
                                   motionBlur(input, 9, 0.7), pixellate(input, 13, {4, 9})};
    };
    const auto one = singleThreaded(run);
    const auto many = run();
    ASSERT_EQ(one.size(), many.size());
    for (size_t i = 0; i < one.size(); ++i)
        EXPECT_EQ(one[i], many[i]) << "kernel " << i;
}

// Premultiplied pixels of every alpha, transparent and opaque ones among them.
QImage translucent(int w, int h, unsigned seed) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned v = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u + seed);
            const int a = int((v >> 3) % 260) > 255 ? 255 : int((v >> 3) % 256);
            image.setPixel(x, y,
                           qPremultiply(qRgba(int(v % 256), int((v >> 8) % 256),
                                              int((v >> 16) % 256), (v % 7 == 0) ? 0 : a)));
        }
    return image;
}

TEST(LayerBlit, MatchesThePainterOverAndUnderWithAClip) {
    const QImage base = translucent(97, 61, 1);
    const QImage layer = translucent(80, 70, 2);
    // A frame around a hole, and a layer hanging off the top left.
    const QRegion clip = QRegion(5, 3, 90, 50).subtracted(QRegion(20, 15, 40, 20));
    const QPoint at(-6, -9);
    for (const auto& [mode, place] :
         {std::pair{QPainter::CompositionMode_SourceOver, LayerPlace::over},
          std::pair{QPainter::CompositionMode_DestinationOver, LayerPlace::under}}) {
        QImage painted = base.copy();
        QPainter p(&painted);
        p.setClipRegion(clip);
        p.setCompositionMode(mode);
        p.drawImage(at, layer);
        p.end();
        QImage blitted = base.copy();
        blitLayer(blitted, layer, at, clip, place);
        EXPECT_EQ(painted, blitted) << (place == LayerPlace::over ? "over" : "under");
    }
}

TEST(ColorCube, IdentityCubeKeepsColours) {
    const int n = 24;
    std::vector<float> cube;
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r)
                cube.insert(cube.end(), {r / 23.0f, g / 23.0f, b / 23.0f, 1.0f});
    QImage image = pattern(50, 50);
    const QImage before = image;
    applyColorCube(image, cube, n, image.rect());
    EXPECT_EQ(image, before);
}

TEST(Pixellate, CellsLineUpWithTheOrigin) {
    const QImage input = pattern(40, 40);
    const QImage cells = pixellate(input, 10, {5, 5});
    // Pixels 5..14 form one cell, sampled at its centre (10, 10).
    EXPECT_EQ(cells.pixel(5, 5), input.pixel(10, 10));
    EXPECT_EQ(cells.pixel(14, 14), input.pixel(10, 10));
    EXPECT_EQ(cells.pixel(15, 5), input.pixel(20, 10));
}

TEST(DirectionalBlur, FlatImagesStayFlat) {
    QImage flat(60, 40, QImage::Format_ARGB32_Premultiplied);
    flat.fill(qRgba(10, 120, 240, 255));
    EXPECT_EQ(zoomBlur(flat, {10, 10}, 20), flat);
    EXPECT_EQ(motionBlur(flat, 15, 1.2), flat);
}

TEST(SoftLight, MidGreyLeavesTheBackdrop) {
    for (double b : {0.0, 0.2, 0.5, 0.9, 1.0})
        EXPECT_NEAR(softLight(b, 0.5), b, 1e-12);
    EXPECT_LT(softLight(0.5, 0.0), 0.5);
    EXPECT_GT(softLight(0.5, 1.0), 0.5);
}

} // namespace
} // namespace velmo
