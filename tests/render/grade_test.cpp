#include "render/scene/grade.h"
#include "render/scene/scene_renderer.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace velmo {
namespace {

// The cube entry nearest to a grid colour (indices 0..23).
std::array<float, 3> entry(const std::vector<float>& cube, int r, int g, int b) {
    const size_t i = (static_cast<size_t>(b) * 24 * 24 + g * 24 + r) * 4;
    return {cube[i], cube[i + 1], cube[i + 2]};
}

TEST(GradeCube, Examples) {
    struct Case {
        const char* what;
        Tone tone;
        int index;                      // grey grid point (r = g = b)
        std::array<double, 3> expected; // at that grid point
    };
    Tone warm;
    warm.temperature = 1;
    Tone fade;
    fade.fade = 1;
    Tone bright;
    bright.exposure = 1;
    const double g = 11 / 23.0; // the grid value nearest mid-grey
    const double exposed = std::pow(std::pow(g, 2.2) * 2, 1 / 2.2);
    const Case cases[] = {
        {"temperature", warm, 11, {1.12 * g - 0.0, g, 0.86 * g}},
        {"fade black", fade, 0, {0.11, 0.11, 0.11}},
        {"fade white", fade, 23, {0.91, 0.91, 0.91}},
        {"exposure", bright, 11, {exposed, exposed, exposed}},
    };
    for (const Case& c : cases) {
        const auto cube = Grade::cube(c.tone);
        const auto v = entry(cube, c.index, c.index, c.index);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[k], c.expected[k], 1e-5) << c.what << " channel " << k;
    }
    // The figures quoted for exact mid-grey: (0.56, 0.5, 0.43) and 0.685.
    EXPECT_NEAR(std::pow(std::pow(0.5, 2.2) * 2, 1 / 2.2), 0.685, 0.0005);
}

TEST(GradeCube, NoIntensityIsTheIdentity) {
    Tone tone = Tone::looks()[4].tone;
    tone.intensity = 0;
    const auto cube = Grade::cube(tone);
    for (int b = 0; b < 24; b += 5)
        for (int g = 0; g < 24; g += 3)
            for (int r = 0; r < 24; r += 7) {
                const auto v = entry(cube, r, g, b);
                EXPECT_FLOAT_EQ(v[0], r / 23.0f);
                EXPECT_FLOAT_EQ(v[1], g / 23.0f);
                EXPECT_FLOAT_EQ(v[2], b / 23.0f);
            }
    EXPECT_EQ(cube.size(), 24u * 24 * 24 * 4);
    EXPECT_EQ(cube[3], 1.0f);
}

TEST(Grade, WhatNeedsACube) {
    Tone t;
    EXPECT_FALSE(Grade::needsCube(t));
    t.vignette = 0.4;
    t.grain = 0.3;
    EXPECT_FALSE(Grade::needsCube(t));
    t.intensity = 0.5;
    EXPECT_TRUE(Grade::needsCube(t));
}

TEST(Grade, GrainShift) {
    EXPECT_EQ(Grade::grainShift(0.5), QPointF(575, 0.61 * 575));
    EXPECT_EQ(Grade::grainShift(0), QPointF(0, 0));
}

TEST(Graded, GrainAloneStillShows) {
    // A neutral colour grade with grain must not be passed through untouched.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(128, 128, 128, 255));
    const QImage before = image;
    Tone tone;
    tone.grain = 0.5;
    SceneRenderer renderer;
    renderer.graded(image, tone, 0.25);
    EXPECT_NE(image, before);
    // The same time gives the same grain; the next grain frame differs.
    QImage again = before;
    renderer.graded(again, tone, 0.25);
    EXPECT_EQ(again, image);
    QImage later = before;
    renderer.graded(later, tone, 0.25 + 1.0 / 24);
    EXPECT_NE(later, image);
}

// A part of a picture copied and graded in one pass is the part graded as the whole picture
// is graded, grain included (it follows the part's place in the picture).
TEST(Graded, ACopiedPartIsGradedAsInThePicture) {
    QImage picture(120, 80, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qPremultiply(qRgba(2 * x, 3 * y, (x * y) % 256, 255 - y)));
    Tone colour;
    colour.contrast = 1.2;
    colour.saturation = 0.7;
    colour.fade = 0.3;
    Tone grain;
    grain.grain = 0.6;
    Tone both = colour;
    both.grain = 0.4;
    both.vignette = 0.5;
    for (const Tone& tone : {colour, grain, both})
        for (const QRect part : {picture.rect(), QRect(13, 7, 61, 45), QRect(100, 60, 40, 40)}) {
            SceneRenderer renderer;
            QImage whole = picture;
            renderer.graded(whole, tone, 0.75);
            const QImage copied = renderer.gradedCopy(picture, part, tone, 0.75);
            const QImage expected = whole.copy(part.intersected(picture.rect()));
            ASSERT_EQ(copied.size(), expected.size());
            for (int y = 0; y < copied.height(); ++y)
                ASSERT_EQ(std::memcmp(copied.constScanLine(y), expected.constScanLine(y),
                                      std::size_t(copied.width()) * 4),
                          0)
                    << tone.grain << " " << part.x() << " row " << y;
        }
}

TEST(Graded, NeutralToneLeavesPixelsAlone) {
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(qRgba(30, 140, 220, 255));
    const QImage before = image;
    Tone tone;
    tone.vignette = 0.4;
    SceneRenderer().graded(image, tone, 1);
    EXPECT_EQ(image, before);
    tone.intensity = 0.5; // a cube that maps every colour to itself
    SceneRenderer().graded(image, tone, 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb a = image.pixel(x, y), b = before.pixel(x, y);
            EXPECT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qBlue(a) - qBlue(b)), 2);
        }
}

} // namespace
} // namespace velmo
