// Pictures compared with small committed PNGs (tests/render/golden). Compared with a tolerance:
// both sides are reduced 4 × first, which evens out the random background grain. To redraw the
// goldens after an intended change, run with VELMO_UPDATE_GOLDEN=1 and review the pictures.

#include "render/scene/backgrounds.h"
#include "render/scene/frame_art.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/squircle.h"
#include "render_fixtures.h"
#include "test_paths.h"

#include <QPainter>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace velmo {
namespace {

// Points into the source tree, so an update run overwrites the committed pictures. The name is the
// only key, so two checks must not share one.
QString goldenPath(const std::string& name) {
    return QString::fromStdString(std::string(VELMO_SOURCE_DIR) + "/tests/render/golden/" + name +
                                  ".png");
}

// Returns the worst difference of any channel, 0 to 255, after reduction. Both pictures are scaled
// to the size derived from a, which would hide a size mismatch, so expectGolden compares sizes
// first. The lower bound of 1 keeps pictures under 4 pixels from shrinking to nothing.
double largestReducedDifference(const QImage& a, const QImage& b) {
    const QSize small(std::max(1, a.width() / 4), std::max(1, a.height() / 4));
    // Both go to one pixel format, since a loaded PNG and a premultiplied picture may store the
    // same colour differently.
    const QImage x = a.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

// A failed ASSERT here leaves only this helper, so the caller's loop still goes on to its
// remaining pictures.
void expectGolden(const QImage& picture, const std::string& name, double tolerance = 6) {
    const QString path = goldenPath(name);
    // Only the variable's presence counts, so a value of 0 also rewrites the goldens. Nothing is
    // compared in that case.
    if (std::getenv("VELMO_UPDATE_GOLDEN")) {
        ASSERT_TRUE(picture.save(path)) << path.toStdString();
        return;
    }
    const QImage golden(path);
    ASSERT_FALSE(golden.isNull()) << "missing golden " << path.toStdString();
    ASSERT_EQ(golden.size(), picture.size()) << name;
    EXPECT_LE(test::meanDifference(picture, golden), 8) << name;
    // Reduction dilutes a lone stray pixel: one that is off by 64 moves its 4 × 4 block by about
    // 4, within the default 6, while a patch that is off by 64 fails.
    EXPECT_LE(largestReducedDifference(picture, golden), tolerance) << name;
}

TEST(Golden, BackgroundPresets) {
    // A new preset is picked up by itself and fails until its golden exists.
    for (const auto& preset : Backgrounds::presets()) {
        Style style;
        style.background = std::string(preset.id);
        const auto image = Backgrounds::image(style, {64, 36});
        ASSERT_TRUE(image);
        expectGolden(*image, "background-" + std::string(preset.id));
    }
}

TEST(Golden, FrameStyles) {
    // Qt needs a QGuiApplication before it can paint text.
    test::ensureGuiApplication();
    for (ScreenFrame frame :
         {ScreenFrame::macOS, ScreenFrame::windows, ScreenFrame::browser, ScreenFrame::macbook}) {
        for (bool light : {true, false}) {
            Style style;
            style.frame = frame;
            // Only the macOS goldens show a border; the others are drawn with width 0.
            style.border = frame == ScreenFrame::macOS ? 3 : 0;
            style.borderColor = {1, 0.5, 0};
            const auto art =
                FrameArt::image(style, {240, 135}, {480, 270}, light, 14 * 0.25, 2 * 0.25, 1);
            ASSERT_TRUE(art);
            expectGolden(*art,
                         "frame-" + std::string(json::text(frame)) + (light ? "-light" : "-dark"));
        }
    }
}

TEST(Golden, CornerShapes) {
    struct Shape {
        const char* name;
        bool squareTop;
        bool continuous;
    };
    for (const Shape& s : {Shape{"circular", false, false}, Shape{"continuous", false, true},
                           Shape{"square-top", true, true}}) {
        QImage image(80, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape stops 4 pixels short of each side, so its smoothed edge is not cut off by the
        // image.
        p.fillPath(Squircle::path(QRectF(4, 4, 72, 42), 14, s.squareTop, s.continuous), Qt::white);
        // Painting has to be finished before the image is read.
        p.end();
        expectGolden(image, std::string("corners-") + s.name, 2);
    }
}

TEST(Golden, MaskKinds) {
    const QImage screen = test::screenPicture(128, 80);
    for (Mask::Kind kind :
         {Mask::Kind::blur, Mask::Kind::pixelate, Mask::Kind::solid, Mask::Kind::highlight}) {
        Mask mask;
        mask.start = 0;
        mask.end = 2;
        mask.kind = kind;
        mask.rect = {{0.2, 0.25}, {0.5, 0.5}};
        // The screen is passed in unchanged for every kind, so each golden shows one mask alone.
        const QImage masked = SceneRenderer::applyMasks({mask}, screen, 1);
        expectGolden(masked, "mask-" + std::string(json::text(kind)), 3);
    }
}

TEST(Golden, GradingLooks) {
    // A hue and brightness ramp.
    QImage ramp(96, 48, QImage::Format_ARGB32_Premultiplied);
    // Hue stops at 95 / 96, short of wrapping back to the first red, and brightness falls from 1
    // to about 0.22, so no row is black and hue still shows.
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixelColor(x, y, QColor::fromHsvF(x / 96.0f, 0.7f, 1 - y / 60.0f));
    for (const NamedTone& look : Tone::looks()) {
        // Grading works in place, so each look starts from a fresh copy of the ramp.
        QImage graded = ramp;
        // The fixed time keeps any grain the same from run to run.
        SceneRenderer().graded(graded, look.tone, 0.5);
        // The lower-cased look name becomes part of the file name, so renaming a look also means
        // renaming its golden.
        expectGolden(
            graded,
            "grade-" + QString::fromUtf8(look.name.data(), static_cast<qsizetype>(look.name.size()))
                           .toLower()
                           .toStdString(),
            2);
    }
}

} // namespace
} // namespace velmo
