/*
 * Checks how callouts and logos are placed, timed and painted. Some tests send a whole scene
 * through SceneRenderer, while others call AnnotationArt, LogoLayer and overlay_pictures directly,
 * where exact numbers can be compared. The fixture gives each test a fresh data folder, since
 * pictures are drawn only when they lie in the callout or logo folder. One test compares a frame
 * with a golden image; the others work from computed positions, pixel counts or sampled colours.
 */
#include "overlay_test_support.h"
#include "render/layers/annotation_layer.h"
#include "render/layers/logo_layer.h"
#include "render/scene/overlay_pictures.h"
#include "render/scene/scene_renderer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

// The expected pixel values below are worked out for this picture size, so changing it means
// recalculating them.
const QSizeF kOut(1920, 1080);

// Lasts from 0 to 2 s with both points at their defaults; tests that need another time or place
// set it afterwards.
Annotation callout(AnnotationKind kind, std::string text = {},
                   AnnotationTint tint = AnnotationTint::red) {
    Annotation a;
    a.kind = kind;
    a.text = std::move(text);
    a.tint = tint;
    a.start = 0;
    a.end = 2;
    return a;
}

// Kept pictures live under a data folder of the test's own.
class Callouts : public ::testing::Test {
protected:
    void SetUp() override {
        test::ensureGuiApplication();
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
        // These come after XDG_DATA_HOME is set, so that the folders are made below the temporary
        // one.
        std::filesystem::create_directories(overlay_pictures::calloutFolder());
        std::filesystem::create_directories(overlay_pictures::logoFolder());
    }
    // Runs before `dir` is destroyed, so the variable does not outlive the folder it names.
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
    // The suffix of the path picks the file format. A failed write marks the test as failed but
    // lets it go on.
    std::string save(const QImage& image, const std::filesystem::path& path) {
        EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
        return path.string();
    }
    test::TempDir dir;
};

TEST_F(Callouts, OneOfEachKind) {
    RenderScene scene = test::sceneFor({320, 180});
    scene.transparent = true;
    const std::string picture =
        save(test::cameraPicture(160, 90), overlay_pictures::calloutFolder() / "a.png");
    // Points are fractions of the picture, not pixels: {0.6, 0.1} lies at (288, 27) in the 480 ×
    // 270 frame.
    auto add = [&](AnnotationKind kind, Point from, Point to, std::string text,
                   AnnotationTint tint) {
        Annotation a = callout(kind, std::move(text), tint);
        a.from = from;
        a.to = to;
        scene.edit.annotations.push_back(a);
    };
    add(AnnotationKind::text, {0.05, 0.05}, {0.05, 0.05}, "Yellow note", AnnotationTint::yellow);
    add(AnnotationKind::text, {0.05, 0.3}, {0.3, 0.3}, "A black note that wraps",
        AnnotationTint::black);
    add(AnnotationKind::arrow, {0.4, 0.8}, {0.55, 0.55}, "Here", AnnotationTint::red);
    add(AnnotationKind::box, {0.6, 0.1}, {0.8, 0.35}, "", AnnotationTint::blue);
    add(AnnotationKind::circle, {0.82, 0.1}, {0.97, 0.35}, "", AnnotationTint::green);
    add(AnnotationKind::highlight, {0.6, 0.5}, {0.95, 0.6}, "", AnnotationTint::yellow);
    add(AnnotationKind::image, {0.7, 0.7}, {0.95, 0.95}, "", AnnotationTint::white);
    // `add` takes no path, so this must directly follow the image callout, while that is still the
    // last one in the list.
    scene.edit.annotations.back().path = picture;
    SceneRenderer renderer;
    const QImage frame =
        renderer.draw(test::screenPicture(320, 180), nullptr, 1, scene, {480, 270});
    test::matchesGolden(frame, "callouts");
}

TEST_F(Callouts, EntranceMotions) {
    Annotation a = callout(AnnotationKind::text, "0123456789");
    a.start = 1;
    a.end = 3;
    // `t` is on the same clock as the callout's start, not counted from it: with a start of 1, t =
    // 1.2 is 0.2 s into the entrance. `expected` lists text, scale, dx and dy.
    struct Case {
        TextMotion motion;
        double t;
        AnnotationArt::Arrival expected;
    };
    // Rise and slide begin displaced, and rise has settled by 0.35 s. Pop is already beyond full
    // size at 0.175 s, so its scale overshoots 1 on the way.
    const Case cases[] = {
        {TextMotion::rise, 1, {"0123456789", 1, 0, -28}},
        {TextMotion::rise, 1.35, {"0123456789", 1, 0, 0}},
        {TextMotion::pop, 1.175, {"0123456789", 1.0425, 0, 0}},
        {TextMotion::slide, 1, {"0123456789", 1, -56, 0}},
        {TextMotion::fade, 1, {"0123456789", 1, 0, 0}},
        // Ten characters type in 0.4 s.
        {TextMotion::type, 1, {"", 1, 0, 0}},
        {TextMotion::type, 1.2, {"01234", 1, 0, 0}},
        {TextMotion::type, 1.4, {"0123456789", 1, 0, 0}},
    };
    for (const Case& c : cases) {
        a.motion = c.motion;
        const auto got = AnnotationArt::arrival(a, c.t);
        EXPECT_EQ(got.text, c.expected.text) << c.t;
        EXPECT_NEAR(got.scale, c.expected.scale, 1e-9) << c.t;
        EXPECT_NEAR(got.dx, c.expected.dx, 1e-9) << c.t;
        EXPECT_NEAR(got.dy, c.expected.dy, 1e-9) << c.t;
    }
    // A hundred characters over 2 s type in 1.2 s (60 % of the time); é counts once.
    a.text = std::string(99, 'x') + "é";
    a.motion = TextMotion::type;
    // The é takes two bytes in UTF-8, so the string has 101 bytes. Counting bytes over the same
    // 1.2 s would give ceil(42.08) = 43 here instead of 42.
    EXPECT_EQ(AnnotationArt::arrival(a, 1.5).text.size(), 42); // ceil(100 × 0.5 / 1.2)
    // 2.2 is the start plus the whole 1.2 s of typing, the moment the last character must be
    // there.
    EXPECT_EQ(AnnotationArt::arrival(a, 2.2).text, QString::fromStdString(a.text));
}

TEST_F(Callouts, ArrowGrowsTowardsItsHead) {
    const Annotation a = callout(AnnotationKind::arrow);
    // With 0.5 the arrow has covered half its way: the head is at 100 + 0.5 × 300 = 250.
    const auto placed = AnnotationArt::image(a, {100, 100}, {400, 100}, 1, 1, 0.5, kOut);
    ASSERT_TRUE(placed);
    // Spanned by the tail and the head at (250, 100), grown by 5 × 6 pixels.
    EXPECT_EQ(placed->at, QPointF(70, 70));
    // 150 pixels from tail to head plus 30 on each side makes 210; the arrow is level, so the
    // height is the two margins alone.
    EXPECT_EQ(placed->image.size(), QSize(210, 60));
    // Takes picture coordinates and subtracts the image's own origin, (70, 70).
    const auto at = [&](double x, double y) { return test::pixel(placed->image, x - 70, y - 70); };
    EXPECT_EQ(at(245, 100).red(), 255);
    EXPECT_LT(at(245, 100).green(), 80);
    // The image reaches to x = 280, so this point lies inside it, 12 pixels past the head, and
    // must have been left unpainted.
    EXPECT_EQ(at(262, 100).alpha(), 0);
    // An arrow of a pixel or less draws nothing.
    EXPECT_FALSE(AnnotationArt::image(a, {100, 100}, {400, 100}, 1, 1, 0, kOut));
}

TEST_F(Callouts, TextColourFollowsTheTint) {
    for (auto tint : {AnnotationTint::yellow, AnnotationTint::black}) {
        const auto placed = AnnotationArt::image(callout(AnnotationKind::text, "Hi", tint),
                                                 {10, 10}, {10, 10}, 1, 1, 1, kOut);
        ASSERT_TRUE(placed);
        // 30-pixel text with 10 pixels of padding: wider than 2P, about 1.4P + a line high.
        EXPECT_GT(placed->image.width(), 40);
        EXPECT_NEAR(placed->image.height(), 14 + 35, 8);
        int darkest = 255, lightest = 0;
        for (int y = 0; y < placed->image.height(); ++y)
            for (int x = 0; x < placed->image.width(); ++x) {
                const int v = qGray(placed->image.pixel(x, y));
                darkest = std::min(darkest, v);
                lightest = std::max(lightest, v);
            }
        // Each tint needs letters that stand out from it: dark ones on yellow, light ones on
        // black.
        if (tint == AnnotationTint::yellow) {
            EXPECT_LT(darkest, 60);
        } else {
            EXPECT_GT(lightest, 200);
        }
    }
}

// Dark pixels: the black text of a yellow bubble over a white screen.
int darkPixels(const QImage& image) {
    // Alpha is tested as well because a fully transparent pixel can read as black and would
    // otherwise be counted as text.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 200 && qGray(image.pixel(x, y)) < 100;
    return n;
}

TEST_F(Callouts, ALongTextStaysInsideThePicture) {
    const std::string text = "Click here to open the settings window";
    const Annotation alone = callout(AnnotationKind::text, text, AnnotationTint::yellow);
    // The reference is drawn at scale 1 for the same picture size as the frames below, so the two
    // counts can be compared.
    const auto whole = AnnotationArt::image(alone, {0, 0}, {0, 0}, 1, 1, 1, kOut);
    ASSERT_TRUE(whole);
    const int letters = darkPixels(whole->image);
    // Guards the comparisons below: with hardly any letters, they would pass without showing much.
    ASSERT_GT(letters, 500);
    struct Case {
        const char* name;
        Point at;
        std::string text;
    };
    // Near the right edge, near the bottom, and longer than the picture is wide (wrapped).
    const Case cases[] = {{"right", {0.85, 0.5}, text},
                          {"bottom", {0.1, 0.97}, text},
                          {"wider than the picture", {0.3, 0.3}, text + ", " + text + ", " + text}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderScene scene = test::sceneFor({320, 180});
        scene.transparent = true;
        Annotation a = callout(AnnotationKind::text, c.text, AnnotationTint::yellow);
        // Equal points give the bubble no width of its own, so only the picture's edges limit it.
        // At 0.85 it would start at x = 1632, with 288 pixels left.
        a.from = a.to = c.at;
        scene.edit.annotations.push_back(a);
        SceneRenderer renderer;
        const QImage frame =
            renderer.draw(test::canvas(320, 180, Qt::white), nullptr, 1, scene, kOut.toSize());
        const int shown = darkPixels(frame);
        if (c.text == text) {
            // The text is the same as in the reference, so losing more than a twentieth of its
            // dark pixels means that letters were cut off.
            EXPECT_NEAR(shown, letters, letters / 20);
        } else {
            // The text holds three copies, and wrapping may alter the count a little, so nine
            // tenths of three times the reference is enough: 2700 for a reference of 1000.
            EXPECT_GT(shown, 3 * letters * 9 / 10);
        }
        // The bubble starts where the callout is, or as far left as it must to fit.
        const QRectF bubble = AnnotationArt::textBounds(a, {c.at.x * 1920, c.at.y * 1080},
                                                        {c.at.x * 1920, c.at.y * 1080}, 1, kOut);
        EXPECT_TRUE(QRectF(0, 0, 1920, 1080).contains(bubble)) << bubble.right();
    }
}

TEST_F(Callouts, FarPointsAreClippedOrLeftOut) {
    const Annotation box = callout(AnnotationKind::box);
    EXPECT_FALSE(AnnotationArt::image(box, {7000, 7000}, {7100, 7100}, 1, 1, 1, kOut));
    const auto clipped = AnnotationArt::image(box, {-5000, -5000}, {500, 500}, 1, 1, 1, kOut);
    ASSERT_TRUE(clipped);
    // The box begins at -5000, but its image starts one picture width and height outside the
    // frame, which keeps a far point from demanding a huge image.
    EXPECT_EQ(clipped->at, QPointF(-1920, -1080));
}

TEST_F(Callouts, PicturesOutsideTheirFolderAreNotShown) {
    const std::string inside =
        save(test::cameraPicture(40, 20), overlay_pictures::calloutFolder() / "in.png");
    const std::string outside = save(test::cameraPicture(40, 20), dir / "elsewhere.png");
    // The link itself lies in the folder and only its target is outside, so comparing the path's
    // beginning would wrongly accept it.
    std::filesystem::create_symlink(outside, overlay_pictures::calloutFolder() / "link.png");
    EXPECT_TRUE(overlay_pictures::inside(overlay_pictures::calloutFolder(), inside));
    EXPECT_FALSE(overlay_pictures::inside(overlay_pictures::calloutFolder(), outside));
    EXPECT_FALSE(overlay_pictures::inside(overlay_pictures::calloutFolder(),
                                          overlay_pictures::calloutFolder() / "link.png"));
    // This path also begins with the folder's name, but its `..` leads out again.
    EXPECT_FALSE(overlay_pictures::inside(overlay_pictures::calloutFolder(),
                                          overlay_pictures::calloutFolder() / "../elsewhere.png"));
    RenderCache cache;
    const auto a =
        overlay_pictures::load(cache, "image:" + inside, overlay_pictures::calloutFolder(), inside);
    ASSERT_TRUE(a);
    // Decoded once, then shared.
    EXPECT_EQ(
        overlay_pictures::load(cache, "image:" + inside, overlay_pictures::calloutFolder(), inside),
        a);
}

TEST_F(Callouts, LogoSitsInItsCorner) {
    const LogoStyle logo{"", CamStyle::Corner::br, 0.1, 1};
    // The logo is 0.1 × 1080 = 108 high and keeps its 2:1 shape, so 216 wide. With 36 pixels to
    // the edges, its left is 1920 - 216 - 36 = 1668 and its top 1080 - 108 - 36 = 936.
    EXPECT_EQ(LogoLayer::place(logo, {400, 200}, kOut, 1), QRectF(1668, 936, 216, 108));
    const LogoStyle topLeft{"", CamStyle::Corner::tl, 0.1, 1};
    EXPECT_EQ(LogoLayer::place(topLeft, {400, 200}, kOut, 1), QRectF(36, 36, 216, 108));

    const std::string kept =
        save(test::canvas(40, 20, Qt::red), overlay_pictures::logoFolder() / "l.png");
    const std::string foreign = save(test::canvas(40, 20, Qt::red), dir / "l.png");
    RenderCache cache;
    // One logo in its folder, one readable picture outside it and one file that does not exist;
    // the last two must leave the canvas white.
    for (const auto& [path, shown] :
         {std::pair{kept, true}, {foreign, false}, {dir / "none.png", false}}) {
        QImage out = test::canvas(1920, 1080, Qt::white);
        QPainter p(&out);
        LogoLayer::draw(p, cache, {path, CamStyle::Corner::br, 0.1, 0.5}, kOut, 1);
        p.end();
        // The 40 × 20 logo has the same 2:1 shape as above, so it covers x 1668 to 1884 and y 936
        // to 1044, and this point is well inside.
        const QColor c = test::pixel(out, 1800, 1000);
        EXPECT_EQ(c != QColor(Qt::white), shown) << path;
        if (shown) {
            // Red has no green, so half of it over white leaves 255 × 0.5, about 128.
            EXPECT_NEAR(c.green(), 128, 2); // half opacity
        }
    }
}

// The preview's renderer keeps decoded pictures: a logo deleted since is left out there too, as
// the export leaves it out, and one replaced is drawn as it is now.
TEST_F(Callouts, ALogoDeletedOrReplacedSinceItWasDrawnIsDrawnAsItIsNow) {
    const std::filesystem::path file = overlay_pictures::logoFolder() / "l.png";
    RenderCache cache;
    // Each call paints on a new white canvas, so only `cache` can carry anything over from an
    // earlier drawing.
    const auto drawn = [&] {
        QImage out = test::canvas(1920, 1080, Qt::white);
        QPainter p(&out);
        LogoLayer::draw(p, cache, {file.string(), CamStyle::Corner::br, 0.1, 1}, kOut, 1);
        p.end();
        return test::pixel(out, 1800, 1000);
    };
    save(test::canvas(40, 20, Qt::red), file);
    EXPECT_EQ(drawn(), QColor(Qt::red));
    std::filesystem::remove(file);
    EXPECT_EQ(drawn(), QColor(Qt::white));
    // The path stays the same while the contents and the height change, so a picture remembered by
    // path alone would still come out red.
    save(test::canvas(40, 22, Qt::blue), file);
    EXPECT_EQ(drawn(), QColor(Qt::blue));
}

} // namespace
} // namespace velmo
