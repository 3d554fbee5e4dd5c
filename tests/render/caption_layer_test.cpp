/*
 * Checks how a caption becomes a picture: wrapping into lines, styling, placing in the frame,
 * caching and motion. Wrapping and motion are tested as plain calculations, while the rest looks
 * at the layer's rectangle or pixels. A layer's picture covers just the caption, and its rectangle
 * says where it goes in the output. Tests that draw in several styles take a new cache for each,
 * and the reuse test shares one to see when a picture is made again.
 */
#include "overlay_test_support.h"
#include "render/layers/caption_layer.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace velmo {
namespace {

class Captions : public ::testing::Test {
protected:
    // Qt needs a GUI application object before fonts can be used, so each test makes sure there is
    // one.
    void SetUp() override { test::ensureGuiApplication(); }
};

// Puts the layer at its own rectangle on a canvas of the full output size, so a golden picture
// also catches a caption in the wrong place. An empty layer leaves the canvas as it was.
QImage placed(const Layer& layer, QSize out) {
    QImage image = test::canvas(out.width(), out.height());
    if (!layer.empty()) {
        QPainter p(&image);
        p.drawImage(layer.rect, *layer.image);
    }
    return image;
}

TEST_F(Captions, EachStyleAndPlace) {
    struct Case {
        const char* what;
        CaptionStyle style;
        std::optional<std::size_t> active;
    };
    CaptionStyle boxed;
    CaptionStyle shadowTopLeft;
    shadowTopLeft.boxed = false;
    shadowTopLeft.top = true;
    shadowTopLeft.align = CaptionStyle::Align::left;
    CaptionStyle outlineRight;
    outlineRight.boxed = false;
    outlineRight.outline = true;
    outlineRight.align = CaptionStyle::Align::right;
    outlineRight.font = CaptionStyle::Face::serif;
    CaptionStyle block;
    block.mark = CaptionStyle::Mark::block;
    block.upper = true;
    CaptionStyle reveal;
    reveal.mark = CaptionStyle::Mark::reveal;
    reveal.font = CaptionStyle::Face::mono;
    reveal.bold = false;
    CaptionStyle colour;
    colour.ink = {0.9, 0.95, 1};
    colour.size = 1.4;
    // The last value is the index of the active word, counted from 0: 1 marks "keep" and 2 reveals
    // as far as "every".
    const Case cases[] = {{"boxed", boxed, std::nullopt},
                          {"shadow top left", shadowTopLeft, std::nullopt},
                          {"outline right", outlineRight, std::nullopt},
                          {"block", block, 1},
                          {"reveal", reveal, 2},
                          {"colour", colour, 3}};
    // Each caption's band of its frame, one under the other.
    const QSize tile(480, 270);
    // One band of 48 for each case, so the 6 has to grow with the list of cases.
    QImage sheet = test::canvas(tile.width(), 6 * 48, QColor(90, 110, 140));
    QPainter p(&sheet);
    int i = 0;
    for (const Case& c : cases) {
        RenderCache cache;
        const Layer layer = CaptionLayer::caption(cache, "Captions keep every word in view today",
                                                  c.style, Aspect::wide, tile, c.active);
        ASSERT_FALSE(layer.empty()) << c.what;
        // Moving the layer up by this puts its middle 24 below the top of its band, wherever it
        // was in the frame.
        const double band = layer.rect.center().y() - 24;
        p.drawImage(layer.rect.translated(0, i * 48 - band), *layer.image);
        // At the top or bottom of the frame, 8 % of its height in.
        EXPECT_NEAR(c.style.top ? layer.rect.top() : tile.height() - layer.rect.bottom(),
                    0.08 * tile.height(), 8)
            << c.what;
        ++i;
    }
    p.end();
    test::matchesGolden(sheet, "captions");

    // A tall frame keeps its caption 16 % of the height from the bottom.
    RenderCache cache;
    test::matchesGolden(placed(CaptionLayer::caption(cache, "Tall frames lift their captions",
                                                     boxed, Aspect::tall, {180, 320}, 0),
                               {180, 320}),
                        "caption-tall");
}

TEST_F(Captions, WrapsGreedilyIntoThreeLinesAtMost) {
    CaptionStyle style;
    const QSizeF out(640, 360);
    const auto five = CaptionLayer::wrap(
        "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
        "fifteen sixteen seventeen eighteen nineteen twenty twentyone twentytwo twentythree",
        style, Aspect::wide, out);
    // The third line takes all the words that are left, however long it gets, so no text is lost.
    ASSERT_EQ(five.lines.size(), 3u);
    EXPECT_TRUE(five.lines[2].endsWith("twentythree"));
    const auto long1 = CaptionLayer::wrap("Pneumonoultramicroscopicsilicovolcanoconiosis", style,
                                          Aspect::wide, {200, 360});
    // A single word wider than the frame stays whole on one line and is not broken.
    EXPECT_EQ(long1.lines.size(), 1u);
    EXPECT_TRUE(CaptionLayer::wrap("   ", style, Aspect::wide, out).lines.empty());
    // Font size grows in step with the output, so a preview and a larger export look alike.
    EXPECT_DOUBLE_EQ(CaptionLayer::wrap("a", style, Aspect::wide, {3840, 2160}).fontSize,
                     2 * CaptionLayer::wrap("a", style, Aspect::wide, {1920, 1080}).fontSize);
}

TEST_F(Captions, SpacesAloneDrawTheEmptyBox) {
    RenderCache cache;
    CaptionStyle style;
    const Layer layer = CaptionLayer::caption(cache, "   ", style, Aspect::wide, {1920, 1080}, {});
    ASSERT_FALSE(layer.empty());
    // 1.2 S by 0.5 S, its bottom 0.25 S below the 8 % margin.
    EXPECT_NEAR(layer.rect.width(), 1.2 * 46, 2);
    EXPECT_NEAR(layer.rect.height(), 0.5 * 46, 2);
    EXPECT_NEAR(layer.rect.bottom(), 1080 - 0.08 * 1080 + 0.25 * 46, 2);
}

TEST_F(Captions, BlockMarkPicksAReadableWordColour) {
    for (const auto& [accent, dark] :
         {std::pair{RGB{1, 0.84, 0.1}, true}, {RGB{0.2, 0.4, 1}, false}}) {
        RenderCache cache;
        CaptionStyle style;
        style.mark = CaptionStyle::Mark::block;
        // Without the box, the only opaque colours are the accent block and the word on it.
        style.boxed = false;
        style.accent = accent;
        const Layer layer =
            CaptionLayer::caption(cache, "WWWW", style, Aspect::wide, {1920, 1080}, 0);
        ASSERT_FALSE(layer.empty());
        // The accents have grey levels of about 198 and 108, so a value below 60 can only come
        // from dark lettering. Half-transparent edge pixels are left out because their colour is
        // unreliable.
        int darkest = 255;
        const QImage& img = *layer.image;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) == 255)
                    darkest = std::min(darkest, qGray(img.pixel(x, y)));
        EXPECT_EQ(darkest < 60, dark);
    }
}

TEST_F(Captions, SameLineAndWordReuseThePicture) {
    RenderCache cache;
    CaptionStyle style;
    const Layer a = CaptionLayer::caption(cache, "Hello there", style, Aspect::wide, {640, 360}, 0);
    EXPECT_EQ(CaptionLayer::caption(cache, "Hello there", style, Aspect::wide, {640, 360}, 0).image,
              a.image);
    // The active word changes the picture, so it has to be part of what the cache goes by.
    EXPECT_NE(CaptionLayer::caption(cache, "Hello there", style, Aspect::wide, {640, 360}, 1).image,
              a.image);
}

TEST_F(Captions, EntryAndExitMotion) {
    Caption line;
    line.start = 1;
    line.end = 3;
    const QRectF bounds(100, 300, 400, 50);
    auto at = [&](CaptionStyle::Motion motion, double t) {
        return CaptionLayer::animated(bounds, line, t, motion, 2);
    };
    // At its first moment the line is 32 lower and invisible; 0.2 s later it must be exactly at
    // rest, with no leftover offset.
    EXPECT_EQ(at(CaptionStyle::Motion::rise, 1).transform.dy(), 32);
    EXPECT_EQ(at(CaptionStyle::Motion::rise, 1).opacity, 0);
    EXPECT_EQ(at(CaptionStyle::Motion::rise, 1.2).transform, QTransform());
    EXPECT_EQ(at(CaptionStyle::Motion::rise, 1.2).opacity, 1);
    // Halfway through an exit of 0.12 s.
    EXPECT_NEAR(at(CaptionStyle::Motion::fade, 3 - 0.06).opacity, 0.5, 1e-9);
    const auto pop = at(CaptionStyle::Motion::pop, 1);
    EXPECT_NEAR(pop.transform.m11(), 0.9, 1e-9);
    // Growing from 0.9 must not move the caption, so its centre maps to itself.
    EXPECT_EQ(pop.transform.map(bounds.center()), bounds.center());
    EXPECT_EQ(at(CaptionStyle::Motion::none, 1).opacity, 1);
}

} // namespace
} // namespace velmo
