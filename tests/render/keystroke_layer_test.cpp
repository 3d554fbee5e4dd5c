/*
 * Tests the keycap strip from recorded key presses to pixels. Keycaps::active picks the shortcut
 * showing at a given time, Keycaps::parts splits its label into caps, Keycaps::image renders the
 * row and Keycaps::draw places it on the output. The first two are compared with expected values;
 * the pictures are checked by size, a golden image and the bounds of their opaque pixels.
 */
#include "overlay_test_support.h"
#include "render/layers/keystroke_layer.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace velmo {
namespace {

std::vector<KeyStroke> strokes(std::initializer_list<std::pair<double, const char*>> list) {
    std::vector<KeyStroke> out;
    for (const auto& [t, label] : list)
        out.push_back({t, label});
    return out;
}

// A run is an unbroken series of presses of one label with gaps shorter than linger. Age counts
// from its first press and left from its last: presses at 1.0, 1.4 and 1.9 seen at 2.0 give age
// 1.0 and left 1.9 + 1.5 - 2.0 = 1.4. At 3.5 nothing shows, because the run ended at 3.4.
TEST(Keycaps, ActiveShortcutAndItsRun) {
    struct Case {
        const char* what;
        std::vector<KeyStroke> keys;
        double t;
        double linger;
        std::optional<Keycaps::Active> expected;
    };
    const auto repeated = strokes({{1.0, "⌘C"}, {1.4, "⌘C"}, {1.9, "⌘C"}});
    const Case cases[] = {
        {"three presses", repeated, 2.0, 1.5, Keycaps::Active{"⌘C", 3, 1.0, 1.4}},
        {"lingered out", repeated, 3.5, 1.5, std::nullopt},
        {"before the first", repeated, 0.5, 1.5, std::nullopt},
        {"gap equal to linger", strokes({{1.0, "⌘C"}, {2.5, "⌘C"}}), 2.6, 1.5,
         Keycaps::Active{"⌘C", 1, 0.1, 1.4}},
        {"another label between", strokes({{1.0, "⌘C"}, {1.2, "⌘V"}, {1.4, "⌘C"}}), 1.5, 1.5,
         Keycaps::Active{"⌘C", 1, 0.1, 1.4}},
        {"none recorded", {}, 1, 1.5, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = Keycaps::active(c.keys, c.t, c.linger);
        // Stops on a mismatch, so neither optional is read while empty below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->label, c.expected->label) << c.what;
        EXPECT_EQ(got->count, c.expected->count) << c.what;
        EXPECT_NEAR(got->age, c.expected->age, 1e-9) << c.what;
        EXPECT_NEAR(got->left, c.expected->left, 1e-9) << c.what;
    }
}

TEST(Keycaps, LabelsSplitIntoCaps) {
    EXPECT_EQ(Keycaps::parts("⇧⌘K"), (std::vector<QString>{"Shift", "Super", "K"}));
    EXPECT_EQ(Keycaps::parts("Space"), (std::vector<QString>{"Space"}));
    EXPECT_EQ(Keycaps::parts("⌃⌥⇧⌘F12"),
              (std::vector<QString>{"Ctrl", "Alt", "Shift", "Super", "F12"}));
    // A modifier pressed alone gives one cap, with no empty cap for the missing key.
    EXPECT_EQ(Keycaps::parts("⌘"), (std::vector<QString>{"Super"}));
}

TEST(Keycaps, RowOfCaps) {
    test::ensureGuiApplication();
    const auto row = Keycaps::image("⇧⌘K", 3, 29, 2);
    ASSERT_TRUE(row);
    // 1.7 c high, at two pixels per point.
    EXPECT_EQ(row->height(), static_cast<int>(29 * 1.7 * 2));
    test::matchesGolden(*row, "keycaps");
    // A key name gets a cap at least square; no badge for a single press.
    const auto space = Keycaps::image("Space", 1, 29, 1);
    ASSERT_TRUE(space);
    EXPECT_GE(space->width(), static_cast<int>(29 + 2 * 0.3 * 29));
    EXPECT_LT(Keycaps::image("K", 1, 29, 1)->width(), Keycaps::image("K", 12, 29, 1)->width());
}

// Where the strip's opaque pixels are once its entry has ended.
QRect drawnArea(const KeyStyle& style, bool clear, QSize out) {
    test::ensureGuiApplication();
    RenderCache cache;
    QImage image = test::canvas(out.width(), out.height());
    QPainter p(&image);
    Keycaps::draw(p, cache, {"⌘C", 1, 1.0, 1.0}, style, clear, QSizeF(out), out.height() / 1080.0);
    p.end();
    // Starts as a null rectangle, which a union replaces with the first pixel found. The alpha
    // threshold of 200 keeps faint pixels from widening the area.
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 200) area |= QRect(x, y, 1, 1);
    return area;
}

TEST(Keycaps, StripKeepsItsPlaceAndClearsTheCaption) {
    KeyStyle bottom;
    const QRect plain = drawnArea(bottom, false, {1920, 1080});
    const QRect lifted = drawnArea(bottom, true, {1920, 1080});
    // Lifted by 0.18 × 1080 above the caption; centred horizontally.
    EXPECT_NEAR(plain.bottom() - lifted.bottom(), 0.18 * 1080, 2);
    EXPECT_NEAR(plain.center().x(), 960, 3);
    KeyStyle topRight;
    topRight.place = KeyStyle::Place::topRight;
    const QRect corner = drawnArea(topRight, false, {1920, 1080});
    // The strip (caps plus their margin of 0.3 c) sits 0.045 h from the edges.
    const double c = 58, q = 0.045 * 1080;
    EXPECT_NEAR(1920 - corner.right(), q + 0.3 * c, 3);
    EXPECT_NEAR(corner.top(), q + 0.3 * c, 3);
}

} // namespace
} // namespace velmo
