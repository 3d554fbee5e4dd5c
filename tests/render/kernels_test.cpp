#include "render/kernels/directional_blur.h"
#include "render/kernels/gaussian_blur.h"
#include "render/kernels/layer_blit.h"
#include "render/kernels/pixel_kernels.h"
#include "render/kernels/pixel_math.h"
#include "render/kernels/planar_kernels.h"
#include "render/kernels/screen_blit.h"
#include "render/scene/grade.h"
#include "render/scene/render_context.h"
#include "render_fixtures.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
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

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16, 24})
                most = std::max(most, std::abs(int((a.pixel(x, y) >> shift) & 0xFF) -
                                               int((b.pixel(x, y) >> shift) & 0xFF)));
    return most;
}

// A screen shown at its own size lands on whole pixels: each output pixel is its source pixel,
// the nearest edge pixel where the area reaches past the picture.
TEST(ScreenBlit, UnscaledOnWholePixelsCopiesTheSourcePixels) {
    const QImage screen = pattern(64, 40);
    struct Case {
        QPointF offset;
        QRect area;
    };
    for (const Case& c : {Case{{0, 0}, {0, 0, 64, 40}}, Case{{3, 2}, {5, 4, 50, 30}},
                          Case{{-4, 6}, {0, 0, 80, 60}}}) {
        SCOPED_TRACE(testing::Message() << c.offset.x() << "," << c.offset.y());
        QImage out(80, 60, QImage::Format_ARGB32_Premultiplied);
        out.fill(0);
        EXPECT_TRUE(blitScaled(out, screen, {1, 1}, c.offset, c.area, std::nullopt));
        for (int y = c.area.top(); y <= c.area.bottom(); ++y)
            for (int x = c.area.left(); x <= c.area.right(); ++x) {
                const int sx = std::clamp(x - int(c.offset.x()), 0, screen.width() - 1);
                const int sy = std::clamp(y - int(c.offset.y()), 0, screen.height() - 1);
                ASSERT_EQ(out.pixel(x, y), screen.pixel(sx, sy)) << x << "," << y;
            }
    }
}

// The same for one plane of a 4:2:0 picture, read in stretches that start anywhere: scales about
// one (where whole stretches are mixed at once) and further off, and areas reaching past the
// plane on both sides.
TEST(PlaneSampler, EveryStretchIsBilinearAtEachPixel) {
    constexpr int kWidth = 97, kHeight = 23, kStride = 112;
    std::vector<std::uint8_t> plane(std::size_t(kStride * kHeight), 0);
    std::uint32_t seed = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            plane[std::size_t(y * kStride + x)] = std::uint8_t(seed >> 24);
        }
    auto at = [&](double x, double y) {
        const double sx = std::clamp(x, 0.0, kWidth - 1.0), sy = std::clamp(y, 0.0, kHeight - 1.0);
        const int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, kWidth - 1),
                  y1 = std::min(y0 + 1, kHeight - 1);
        auto p = [&](int px, int py) { return double(plane[std::size_t(py * kStride + px)]); };
        const double fx = sx - x0, fy = sy - y0;
        return (p(x0, y0) * (1 - fx) + p(x1, y0) * fx) * (1 - fy) +
               (p(x0, y1) * (1 - fx) + p(x1, y1) * fx) * fy;
    };
    struct Stretch {
        int from, count;
    };
    for (const double k : {1.0, 0.9995, 1.00005, 0.87, 1.13})
        for (const double x0 : {3.4, -2.2, 7.0, 0.0}) {
            SCOPED_TRACE(testing::Message() << k << " " << x0);
            const QRect area(-3, 1, 110, 20);
            const double y0 = 1.6;
            const PlaneSampler sampler(plane.data(), kStride, kWidth, kHeight, k, k, x0, y0, area);
            std::vector<std::uint8_t> out(std::size_t(area.width())), scratch;
            for (const Stretch s :
                 {Stretch{0, 110}, Stretch{5, 17}, Stretch{1, 96}, Stretch{90, 20}})
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    sampler.row(y, area.left() + s.from, s.count, out.data(), scratch);
                    for (int c = 0; c < s.count; ++c) {
                        const int x = area.left() + s.from + c;
                        const double want = at((x + 0.5 - x0) / k - 0.5, (y + 0.5 - y0) / k - 0.5);
                        // Weights in 1/256, each pass rounded down.
                        ASSERT_NEAR(out[std::size_t(c)], want, 2.5) << x << "," << y;
                    }
                }
        }
}

// Scaled and off the pixel grid, every output pixel is the bilinear sample at its centre, edge
// pixels repeated, across the whole area (the columns past the picture's last included).
TEST(ScreenBlit, ScaledSamplingIsBilinearAtEveryPixel) {
    const QImage screen = translucent(97, 61, 5);
    const pixel::View view(screen);
    for (const double k : {0.9995, 0.73, 1.37, 0.5})
        for (const double x0 : {3.4, -2.2, 7.0})
            for (const int width : {120, 119, 33}) {
                SCOPED_TRACE(testing::Message() << k << " " << x0 << " " << width);
                QImage out(width, 70, QImage::Format_ARGB32_Premultiplied);
                out.fill(0);
                blitScaled(out, screen, {k, k * 1.01}, {x0, 2.7}, out.rect(), std::nullopt);
                int worst = 0;
                for (int y = 0; y < out.height(); ++y)
                    for (int x = 0; x < width; ++x) {
                        const auto fx = std::llround(((x + 0.5 - x0) / k - 0.5) * 65536);
                        const auto fy = std::llround(((y + 0.5 - 2.7) / (k * 1.01) - 0.5) * 65536);
                        const QRgb a = out.pixel(x, y), b = pixel::sample(view, fx, fy);
                        worst = std::max(
                            {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
                    }
                EXPECT_LE(worst, 3); // weights rounded to 1/256 in another order
            }
}

// The vignette darkens every pixel by the shade at its centre, also where whole stretches of a
// row lie inside its clear middle: wherever the circle lies against the area.
TEST(ScreenBlit, VignetteDarkensEachPixelByTheShadeAtItsCentre) {
    const QImage screen = pattern(90, 70);
    const EdgeShade shades[] = {
        {{45.3, 35.1}, 20, 50, 0.4},     // the clear middle inside the area
        {{-10.5, 20}, 35, 80, 0.6},      // its centre left of the area
        {{45, 35}, 200, 300, 0.5},       // clear everywhere
        {{70.25, 66.5}, 0.5, 30, 1},     // hardly a clear middle, near a corner
        {{44.5, 10.5}, 12.4, 12.5, 0.3}, // a hard edge
    };
    for (const EdgeShade& shade : shades) {
        SCOPED_TRACE(testing::Message() << shade.centre.x() << " " << shade.inner);
        QImage plain(90, 70, QImage::Format_ARGB32_Premultiplied), shaded = plain;
        plain.fill(0);
        shaded.fill(0);
        const QRect area(3, 2, 80, 64);
        blitScaled(plain, screen, {1, 1}, {0, 0}, area, std::nullopt);
        blitScaled(shaded, screen, {1, 1}, {0, 0}, area, shade);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const double s = shade.at(x + 0.5, y + 0.5);
                const QRgb p = plain.pixel(x, y);
                const uint32_t keep = static_cast<uint32_t>((1 - s) * 256 + 0.5);
                const QRgb expected =
                    s <= 0 ? p : (pixel::mix(0, p & 0x00FFFFFFu, keep) & 0x00FFFFFFu) | 0xFF000000u;
                ASSERT_EQ(shaded.pixel(x, y), expected) << x << "," << y;
            }
    }
}

// What the vignette leaves of each pixel of a row, as the planar frames darken by it, is the
// shade at the pixel's centre, in and around the clear middle and for every stretch.
TEST(EdgeShade, KeptShareOfEachPixelIsTheShadeAtItsCentre) {
    const EdgeShade shades[] = {
        {{45.3, 35.1}, 20, 50, 0.4},
        {{-10.5, 20}, 35, 80, 0.6},
        {{45, 35}, 200, 300, 0.5},
        {{70.25, 66.5}, 0.5, 30, 1},
        {{44.5, 10.5}, 12.4, 12.5, 0.3},
        {{40, 30}, 20, 10, 0.5}, // no ramp: dark at once past the inner circle
    };
    for (const EdgeShade& shade : shades)
        for (const int x0 : {0, 3, -7})
            for (const int count : {90, 33, 1}) {
                SCOPED_TRACE(testing::Message() << shade.centre.x() << " " << shade.inner << " "
                                                << x0 << " " << count);
                std::vector<std::uint16_t> keep(static_cast<std::size_t>(count));
                for (int y = -2; y < 72; y += 3) {
                    shade.keepRow(y, x0, count, keep.data());
                    for (int i = 0; i < count; ++i) {
                        const double s = shade.at(x0 + i + 0.5, y + 0.5);
                        const int want = s <= 0 ? 256 : int((1 - s) * 256 + 0.5);
                        ASSERT_EQ(keep[std::size_t(i)], want) << x0 + i << "," << y;
                    }
                }
            }
}

TEST(ScreenBlit, CoveredEdgeMatchesThePainterFillingTheShape) {
    const QImage base = translucent(120, 90, 3);
    // A smooth picture reaching past the shape, so that the painter's brush, which repeats it,
    // samples no pixel from the opposite edge.
    QImage screen(160, 130, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            screen.setPixel(x, y, qRgba(x, 2 * y, (x * y) / 90, 255));
    const QPointF scale(0.71, 0.69), offset(-5.2, -4.4);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(7.3, 5.6, 98.6, 68.2), 13, 13);
    // A ring along the outline, in a target whose pixel (0, 0) is output pixel (2, 1).
    const QRegion edge =
        QRegion(shape.boundingRect().toAlignedRect()).subtracted(QRegion(24, 22, 64, 36));
    const QPoint origin(2, 1);

    QImage painted = base.copy();
    {
        QPainter p(&painted);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        p.translate(-origin);
        p.setClipRegion(edge);
        p.setPen(Qt::NoPen);
        QBrush brush(screen);
        brush.setTransform(QTransform::fromScale(scale.x(), scale.y()) *
                           QTransform::fromTranslate(offset.x(), offset.y()));
        p.setBrush(brush);
        p.drawPath(shape);
    }
    const QRect bounds = edge.boundingRect();
    QImage coverage(bounds.size(), QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, Qt::white);
    }
    QImage covered = base.copy();
    for (const QRect& r : edge)
        blitScaledCovered(covered, screen, scale, offset - QPointF(origin), r.translated(-origin),
                          coverage, bounds.topLeft() - origin);
    QImage whole = base.copy();
    blitScaled(whole, screen, scale, offset - QPointF(origin), whole.rect(), std::nullopt);

    // Within rounding of the painter's own sampling; untouched outside the ring and the shape;
    // where the shape covers a pixel whole, the same pixel as the plain blit.
    EXPECT_LE(largestDifference(painted, covered), 4);
    for (int y = 0; y < base.height(); ++y)
        for (int x = 0; x < base.width(); ++x) {
            const QPoint at = QPoint(x, y) + origin;
            const int weight =
                bounds.contains(at)
                    ? coverage.constScanLine(at.y() - bounds.y())[at.x() - bounds.x()]
                    : 0;
            if (!edge.contains(at) || weight == 0) {
                EXPECT_EQ(covered.pixel(x, y), base.pixel(x, y)) << x << "," << y;
            } else if (weight == 255) {
                EXPECT_EQ(covered.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
            }
        }
}

TEST(ScreenBlit, StretchedLayerMatchesThePainterWithAClip) {
    const QImage base = translucent(120, 90, 4);
    QImage layer(150, 110, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            layer.setPixel(x, y, qPremultiply(qRgba(x, 2 * y, 200 - x, 60 + y)));
    const QRegion clip = QRegion(0, 0, 120, 90).subtracted(QRegion(30, 25, 50, 30));
    // Shrunk to half as frame art is, and enlarged as under a zoom; both off the pixel grid.
    for (const QRectF placed : {QRectF(10.4, 7.7, 75, 55), QRectF(-20.3, 3.6, 170.2, 124.9)}) {
        QImage painted = base.copy();
        {
            QPainter p(&painted);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            p.setClipRegion(clip);
            p.drawImage(placed, layer);
        }
        QImage stretched = base.copy();
        for (const QRect& r : clip)
            blitStretched(stretched, layer, placed, r);
        EXPECT_LE(largestDifference(painted, stretched), 3) << placed.width();
        for (const QRect& hole : QRegion(base.rect()).subtracted(clip))
            EXPECT_EQ(stretched.copy(hole), base.copy(hole));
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

// Planes graded through a cube, odd sides included: each pixel's luma is its own colour graded,
// each chroma sample the mean of its block's graded chroma, whatever was looked up before.
TEST(ColorCube, GradedPlanesComeOutAsEachBlockWouldAlone) {
    Tone tone;
    tone.contrast = 1.3;
    tone.saturation = 1.4;
    tone.split = 0.6;
    const auto cube = Grade::cube(tone);
    const ColorCubeLookup lookup(cube, Grade::kCubeSize);
    for (const QSize size : {QSize(64, 40), QSize(37, 23)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        const int w = size.width(), h = size.height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<std::uint8_t> in, out;
        const Planes source = test::packedPlanes(in, w, h), graded = test::packedPlanes(out, w, h);
        std::uint32_t seed = 3;
        for (std::uint8_t& v : in) {
            seed = seed * 1664525u + 1013904223u;
            v = std::uint8_t(16 + (seed >> 24) % 220);
        }
        // Flat runs, where neighbours share a luma.
        std::fill_n(in.begin() + w, w, std::uint8_t(90));
        gradePlanes(source, graded, lookup);
        for (int by = 0; by < ch; ++by)
            for (int bx = 0; bx < cw; ++bx) {
                const int cb = source.data[1][by * cw + bx], cr = source.data[2][by * cw + bx];
                int cbs = 0, crs = 0, n = 0;
                for (int y = 2 * by; y < std::min(2 * by + 2, h); ++y)
                    for (int x = 2 * bx; x < std::min(2 * bx + 2, w); ++x) {
                        const Yuv v = yuvOf(lookup.at(argbOf({source.data[0][y * w + x], cb, cr})));
                        ASSERT_EQ(graded.data[0][y * w + x], v.y) << x << "," << y;
                        cbs += v.cb;
                        crs += v.cr;
                        ++n;
                    }
                ASSERT_EQ(graded.data[1][by * cw + bx], (cbs + n / 2) / n) << bx << "," << by;
                ASSERT_EQ(graded.data[2][by * cw + bx], (crs + n / 2) / n) << bx << "," << by;
            }
    }
}

// Colours already looked up are remembered: a picture of many colours, translucent ones among
// them, many more than are remembered at once, comes out as each pixel would on its own, also
// when a part of it is looked up into another picture.
TEST(ColorCube, EachPixelComesOutAsItWouldAlone) {
    Tone tone;
    tone.contrast = 1.3;
    tone.saturation = 1.4;
    tone.split = 0.6;
    tone.temperature = -0.4;
    const auto cube = Grade::cube(tone);
    const int n = Grade::kCubeSize;
    QImage image = translucent(150, 120, 9);
    // Runs of one colour, as a screen has them, between the changing ones.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 150; ++x)
            if ((x / 10) % 2) image.setPixel(x, y, qRgba(12, 200, 90, 255));
    const QImage original = image;
    singleThreaded([&] {
        applyColorCube(image, cube, n, image.rect());
        return 0;
    });
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QImage alone = original.copy(x, y, 1, 1);
            applyColorCube(alone, cube, n, alone.rect());
            ASSERT_EQ(image.pixel(x, y), alone.pixel(0, 0)) << x << "," << y;
        }
    const QRect part(17, 9, 101, 77);
    QImage into(130, 100, QImage::Format_ARGB32_Premultiplied);
    into.fill(qRgba(1, 2, 3, 255));
    colorCubeInto(original, part, into, {5, 6}, cube, n);
    EXPECT_EQ(into.copy(QRect({5, 6}, part.size())), image.copy(part));
    EXPECT_EQ(into.pixel(4, 6), qRgba(1, 2, 3, 255));
    EXPECT_EQ(into.pixel(5 + part.width(), 6), qRgba(1, 2, 3, 255));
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
