#include "render/layers/card_art.h"
#include "render/scene/backgrounds.h"
#include "render/scene/cache_key.h"
#include "render/scene/picture_file.h"
#include "render/scene/scene_renderer.h"
#include "render_fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmo {
namespace {

TEST(Backgrounds, PresetTable) {
    const auto& presets = Backgrounds::presets();
    ASSERT_EQ(presets.size(), 12u);
    EXPECT_EQ(presets.front().id, "aurora");
    EXPECT_EQ(presets.back().name, "Blue Hour");
    for (const auto& p : presets)
        EXPECT_EQ(p.blobs.size(), p.id == "graphite" ? 2u : 3u) << p.id;
    EXPECT_EQ(&Backgrounds::preset("no such"), &presets.front());
    EXPECT_EQ(Backgrounds::find("solid"), nullptr);
}

TEST(Backgrounds, KindsAndFallbacks) {
    Style style;
    style.background = "solid";
    style.color = {1, 0, 0};
    const auto solid = Backgrounds::image(style, {16.9, 9.2});
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->size(), QSize(16, 9));
    EXPECT_EQ(solid->pixel(3, 3), qRgb(255, 0, 0));
    // A picture that is missing falls back to the colour, blurred or not.
    style.background = "image";
    style.imagePath = "/nonexistent/picture.png";
    style.backgroundBlur = 0.5;
    EXPECT_EQ(Backgrounds::image(style, {16, 9})->pixel(8, 4), qRgb(255, 0, 0));
    style.imagePath.reset();
    EXPECT_EQ(Backgrounds::image(style, {16, 9})->pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_FALSE(Backgrounds::image(style, {0.5, 9}));
    EXPECT_FALSE(Backgrounds::image(style, {std::nan(""), 9}));
    // An unknown id is aurora, and does not drift.
    style.background = "nonsense";
    style.flow = 1;
    EXPECT_FALSE(Backgrounds::live(style, {32, 18}, 0));
    style.background = "aurora";
    EXPECT_TRUE(Backgrounds::live(style, {32, 18}, 0));
    style.flow = 0;
    EXPECT_FALSE(Backgrounds::live(style, {32, 18}, 0));
}

TEST(Backgrounds, PictureFillsTheFrame) {
    test::TempDir dir;
    const test::ScopedEnv env({"XDG_DATA_HOME=" + dir.path().string()});
    std::filesystem::create_directories(dir / "Velmo" / "Backgrounds");
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(qRgb(0, 255, 0));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 10; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0)); // a red band on the left
    const std::string path = (dir / "Velmo" / "Backgrounds" / "wide.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(path)));
    Style style;
    style.background = "image";
    style.imagePath = path;
    style.color = {0, 0, 1};
    // 100 × 50 on 192 × 108: s = max(1.92, 2.16) = 2.16, drawn 216 × 108 at x = −12.
    const auto image = Backgrounds::image(style, {192, 108});
    ASSERT_TRUE(image);
    // The 10-pixel band ends at 10 × 2.16 − 12 = 9.6.
    EXPECT_EQ(image->pixel(4, 50), qRgb(255, 0, 0));
    EXPECT_EQ(image->pixel(12, 50), qRgb(0, 255, 0));

    // The cached background is kept under the file as it is: one changed or deleted since is
    // drawn anew, and a deleted one gives the colour.
    const std::string kept = Backgrounds::key(style);
    EXPECT_EQ(Backgrounds::key(style), kept);
    QImage changed(100, 50, QImage::Format_RGB32);
    changed.fill(qRgb(255, 255, 0));
    ASSERT_TRUE(changed.save(QString::fromStdString(path + ".new"), "PNG"));
    std::filesystem::rename(path + ".new", path);
    EXPECT_NE(Backgrounds::key(style), kept);
    const std::string replaced = Backgrounds::key(style);
    std::filesystem::remove(path);
    EXPECT_NE(Backgrounds::key(style), replaced);
    EXPECT_EQ(Backgrounds::image(style, {192, 108})->pixel(4, 50), qRgb(0, 0, 255));

    // Pictures outside the kept copies are never read, also through a link or "..".
    const std::string outside = (dir / "outside.png").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(outside)));
    std::filesystem::create_symlink(outside, dir / "Velmo" / "Backgrounds" / "link.png");
    for (const std::string& named :
         {outside, (dir / "Velmo" / "Backgrounds" / "link.png").string(),
          (dir / "Velmo" / "Backgrounds" / ".." / ".." / "outside.png").string()}) {
        style.imagePath = named;
        EXPECT_EQ(Backgrounds::image(style, {192, 108})->pixel(4, 50), qRgb(0, 0, 255)) << named;
    }
}

TEST(Backgrounds, GrainIsTheSameForTheSameBackground) {
    Style style;
    const auto a = Backgrounds::image(style, {300, 200});
    const auto b = Backgrounds::image(style, {300, 200});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    style.background = "mist";
    EXPECT_NE(*Backgrounds::image(style, {300, 200}), *a);
}

TEST(PictureFile, OnlyRegularFilesOfSensibleSize) {
    test::TempDir dir;
    EXPECT_FALSE(loadPictureFile(dir.path()));
    EXPECT_FALSE(loadPictureFile(dir / "missing.png"));
    const std::string fifo = (dir / "pipe.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(loadPictureFile(fifo)); // would block a reader forever
    std::ofstream(dir / "text.png") << "not a picture";
    EXPECT_FALSE(loadPictureFile(dir / "text.png"));
    // A header that claims more pixels than allowed is refused before decoding.
    QImage huge(9000, 8000, QImage::Format_Mono);
    huge.fill(0);
    ASSERT_TRUE(huge.save(QString::fromStdString((dir / "huge.png").string())));
    EXPECT_FALSE(loadPictureFile(dir / "huge.png"));
    QImage small(4, 3, QImage::Format_RGB32);
    small.fill(qRgb(1, 2, 3));
    ASSERT_TRUE(small.save(QString::fromStdString((dir / "small.png").string())));
    const auto loaded = loadPictureFile(dir / "small.png");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->pixel(2, 2), qRgb(1, 2, 3));

    // What is wrong with each, in a sentence for the export to pass on.
    const std::pair<std::filesystem::path, std::optional<std::string>> said[] = {
        {dir.path(), "The picture isn't a regular file."},
        {fifo, "The picture isn't a regular file."},
        {dir / "missing.png", "The picture can't be found."},
        {dir / "text.png", "The picture is damaged or in a format that can't be read here (it "
                           "reads PNG, JPEG, WebP, GIF, BMP, TIFF)."},
        {dir / "huge.png", "The picture is too large to load."},
        {dir / "small.png", std::nullopt},
    };
    for (const auto& [path, sentence] : said)
        EXPECT_EQ(pictureProblem(path), sentence) << path;
}

TEST(Backgrounds, LightOrDark) {
    for (const auto& [id, light] : {std::pair{"mist", true}, std::pair{"graphite", false},
                                    std::pair{"sand", true}, std::pair{"aurora", false}}) {
        Style style;
        style.background = id;
        EXPECT_EQ(CardArt::isLight(*Backgrounds::image(style, {64, 36})), light) << id;
    }
    EXPECT_FALSE(CardArt::isLight(QImage()));
}

TEST(CacheKey, FreeTextsCannotCollide) {
    // Joined with "|", these two would read the same.
    EXPECT_NE(CacheKey("chrome").add("a|b").add("c").text(),
              CacheKey("chrome").add("a").add("b|c").text());
    EXPECT_NE(CacheKey("x").add(0.1).text(), CacheKey("x").add(0.1 + 1e-17 + 1e-16).text());
    EXPECT_EQ(CacheKey("x").add(0.0).text(), CacheKey("x").add(-0.0).text());
    Style a, b;
    a.background = "image";
    a.imagePath = "x|0";
    b.background = "image|x";
    b.imagePath = "0";
    EXPECT_NE(Backgrounds::key(a), Backgrounds::key(b));
}

TEST(FrameArtLayer, WhenThereIsArt) {
    test::ensureGuiApplication();
    SceneRenderer renderer;
    Style style;
    style.radius = 0;
    const QRectF rect(40, 20, 240, 135);
    EXPECT_FALSE(renderer.chromeLayer(style, rect, {320, 180}));
    style.radius = 12; // a faint edge along the rounded outline
    const auto edge = renderer.chromeLayer(style, rect, {320, 180});
    ASSERT_TRUE(edge);
    style.frame = ScreenFrame::macbook;
    const auto laptop = renderer.chromeLayer(style, rect, {320, 180});
    ASSERT_TRUE(laptop);
    // The art spans 84 u beside, 20 u above and 76 u below the screen, plus the bleed.
    const double u = 180 / 1080.0, bleed = 2 * u;
    EXPECT_NEAR(laptop->rect.left(), 40 - 84 * u - bleed, 0.01);
    EXPECT_NEAR(laptop->rect.top(), 20 - 20 * u - bleed, 0.01);
    EXPECT_NEAR(laptop->rect.bottom(), 155 + 76 * u + bleed, 0.5); // whole pixels at 2 ×
    EXPECT_EQ(laptop->image->width(), static_cast<int>(2 * laptop->rect.width()));
    // Asked again: the same picture object.
    EXPECT_EQ(renderer.chromeLayer(style, rect, {320, 180})->image, laptop->image);
}

} // namespace
} // namespace velmo
