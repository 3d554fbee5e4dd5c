/*
 * Checks the full-frame art for title cards and text screens, and how the renderer blends it with
 * the recording. Art is drawn over plain grey backgrounds, so text, logo and blend levels can be
 * read straight from pixel values. Logos are real files written into a temporary data folder that
 * the fixture sets up, and the later tests pass cards and text screens through SceneRenderer at
 * chosen moments.
 */
#include "overlay_test_support.h"
#include "render/layers/card_art.h"
#include "render/scene/backgrounds.h"
#include "render/scene/overlay_pictures.h"
#include "render/scene/scene_renderer.h"
#include "support/temp_dir.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace velmo {
namespace {

Style solid(double grey) {
    Style style;
    style.background = "solid";
    style.color = {grey, grey, grey};
    return style;
}

class Cards : public ::testing::Test {
protected:
    // The variable has to be set before the logo folder is asked for, so that the folder is made
    // inside the temporary directory and not in the user's own data.
    void SetUp() override {
        test::ensureGuiApplication();
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        std::filesystem::create_directories(overlay_pictures::logoFolder());
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
    // Writes a plain red picture named by its width alone, so a second logo of the same width in
    // one test replaces the first.
    std::string logo(int w, int h) {
        const auto path = overlay_pictures::logoFolder() / (std::to_string(w) + ".png");
        test::canvas(w, h, QColor(230, 30, 60)).save(QString::fromStdString(path.string()));
        return path.string();
    }
    test::TempDir dir;
};

// Columns holding the logo's red.
std::pair<int, int> redExtent(const QImage& image, bool columns) {
    // Gives the first column or row with red in it and the span up to the last one, counting gaps
    // in between. With no red at all the result is -1 and 1, so a missing logo fails on its
    // position and size.
    int first = -1, last = -1;
    const int n = columns ? image.width() : image.height();
    for (int i = 0; i < n; ++i) {
        bool red = false;
        const int m = columns ? image.height() : image.width();
        for (int j = 0; j < m && !red; ++j) {
            const QColor c = columns ? test::pixel(image, i, j) : test::pixel(image, j, i);
            // The logo is 230, 30, 60, well inside these limits, while greys and white fail the
            // green one.
            red = c.red() > 200 && c.green() < 80;
        }
        if (red) {
            if (first < 0) first = i;
            last = i;
        }
    }
    return {first, last - first + 1};
}

TEST_F(Cards, CardAndTextScreens) {
    Style style = solid(0.12);
    style.logo = LogoStyle{logo(300, 100), CamStyle::Corner::br, 0.1, 1};
    QImage sheet = test::canvas(480, 3 * 270);
    QPainter p(&sheet);
    const std::pair<TextScreen::Layout, const char*> layouts[] = {
        {TextScreen::Layout::center, "Welcome aboard"},
        {TextScreen::Layout::left, "Left aligned lines of a longer title"},
        {TextScreen::Layout::quote, "Simple"}};
    int i = 0;
    // The quote is drawn without a subtitle, the other two layouts with one.
    for (const auto& [layout, title] : layouts) {
        const auto art =
            CardArt::image(title, layout == TextScreen::Layout::quote ? "" : "A subtitle", style,
                           {480, 270}, layout);
        ASSERT_TRUE(art);
        p.drawImage(0, 270 * i++, *art);
    }
    p.end();
    test::matchesGolden(sheet, "cards");
}

TEST_F(Cards, TextColourFollowsTheBackgroundsLightness) {
    // 151 of 255 is light: near-black text; 150 is not: white text.
    for (const auto& [level, darkText] : {std::pair{151, true}, {150, false}}) {
        const auto art = CardArt::image("IIII", "", solid(level / 255.0), {480, 270},
                                        TextScreen::Layout::center);
        ASSERT_TRUE(art);
        int darkest = 255, lightest = 0;
        for (int y = 0; y < art->height(); ++y)
            for (int x = 0; x < art->width(); ++x) {
                // The background is about 150, neither below 60 nor above 240, so both extremes
                // can only come from the text.
                darkest = std::min(darkest, qGray(art->pixel(x, y)));
                lightest = std::max(lightest, qGray(art->pixel(x, y)));
            }
        EXPECT_EQ(darkest < 60, darkText) << level;
        EXPECT_EQ(lightest > 240, !darkText) << level;
    }
}

TEST_F(Cards, EmptyCardIsTheBackground) {
    const Style style = solid(0.3);
    // With no title, subtitle or logo there is nothing to lay out, but the call still gives a
    // picture.
    const auto art = CardArt::image("", "", style, {320, 180}, TextScreen::Layout::center);
    ASSERT_TRUE(art);
    EXPECT_LT(test::meanDifference(*art, *Backgrounds::image(style, {320, 180})), 0.01);
}

TEST_F(Cards, LogoIsAHundredAndTwentyUnitsHighUnlessTooWide) {
    for (const auto& [w, h, width, height] :
         {std::tuple{300, 100, 360.0, 120.0}, {3000, 100, 691.2, 23.04}}) {
        Style style = solid(0.1);
        // The first logo is scaled to a height of 120, which makes it 360 wide. The second would
        // be 3600 wide, so it is held to 0.36 × 1920 = 691.2 and its height follows, 23.04. The
        // corner in the style has no effect here.
        style.logo = LogoStyle{logo(w, h), CamStyle::Corner::br, 0.1, 1};
        const auto art = CardArt::image("", "", style, {1920, 1080}, TextScreen::Layout::center);
        ASSERT_TRUE(art);
        const auto [x, across] = redExtent(*art, true);
        const auto [y, down] = redExtent(*art, false);
        EXPECT_NEAR(across, width, 2) << w;
        EXPECT_NEAR(down, height, 2) << w;
        EXPECT_NEAR(x + across / 2.0, 960, 2) << w;
        EXPECT_NEAR(y + down / 2.0, 540, 2) << w; // alone, it is centred
    }
}

TEST_F(Cards, CardTransitions) {
    SceneRenderer renderer;
    const QImage frame = test::canvas(320, 180, Qt::black);
    const Card card{"", "", 2};
    Style style = solid(1);
    struct Case {
        CardTransition transition;
        double reveal;
        double top;    // grey level at the top
        double bottom; // and at the bottom of the frame
    };
    // The card is white and the frame black, so grey levels show how much of each is seen.
    // Halfway, a fade is an even mix, a slide has the card in the upper half only, and a cut still
    // shows the whole card. At 1 the card is gone.
    const Case cases[] = {{CardTransition::fade, 0.5, 128, 128},
                          {CardTransition::slide, 0.5, 255, 0},
                          {CardTransition::cut, 0.5, 255, 255},
                          {CardTransition::cut, 1, 0, 0},
                          {CardTransition::fade, 1, 0, 0}};
    for (const Case& c : cases) {
        style.transition = c.transition;
        const QImage out = renderer.withCard(card, c.reveal, frame, style, {320, 180});
        EXPECT_NEAR(qGray(out.pixel(160, 10)), c.top, 2) << static_cast<int>(c.transition);
        EXPECT_NEAR(qGray(out.pixel(160, 170)), c.bottom, 2) << static_cast<int>(c.transition);
    }
}

TEST_F(Cards, ShortTextScreenNeverReachesFullOpacity) {
    RenderScene scene = test::sceneFor({320, 180});
    scene.edit.style = solid(1);
    TextScreen screen;
    screen.start = 1;
    // The screen lasts 0.5 s, less than two fades of 0.35 s, so at its middle, 1.25 s, it is only
    // 0.25 s from either end.
    screen.end = 1.5;
    scene.edit.screens = {screen};
    SceneRenderer renderer;
    const QImage frame =
        renderer.draw(test::screenPicture(320, 180), nullptr, 1.25, scene, {320, 180});
    // At 2 s the text screen is over, which gives the picture that lies under it.
    const QImage bare =
        SceneRenderer().draw(test::screenPicture(320, 180), nullptr, 2, scene, {320, 180});
    // Eased 0.25 / 0.35 of the way: 0.906 of white over the screen.
    const double a = 1 - std::pow(2 - 2 * 0.25 / 0.35, 3) / 2;
    const QColor under = test::pixel(bare, 160, 90);
    EXPECT_NEAR(test::pixel(frame, 160, 90).red(), a * 255 + (1 - a) * under.red(), 2);
}

} // namespace
} // namespace velmo
