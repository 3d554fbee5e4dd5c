#include "platform/x11/x11_frame_composer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace velmo::x11 {
namespace {

// A picture of one colour (BGRA read as a little-endian word: 0xAARRGGBB).
struct Picture {
    Picture(int w, int h, std::uint32_t colour)
        : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), colour) {}
    BgraView view() const {
        return {reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height, width * 4};
    }
    int width, height;
    std::vector<std::uint32_t> pixels;
};

std::uint32_t at(const FrameComposer& c, int x, int y) {
    return reinterpret_cast<const std::uint32_t*>(c.canvas().row(y))[x];
}

TEST(FrameComposer, PaintsWindowsBottomFirstCutToTheirShapesAndBlendsTranslucentOnes) {
    Picture background(8, 8, 0x00000000); // no alpha byte, as the root gives it
    Picture low(6, 6, 0x00FF0000);        // nor from a 24-bit window
    Picture high(3, 3, 0xFF00FF00);
    Picture shaped(4, 4, 0xFF0000FF);
    Picture halfRed(2, 2, 0x80800000);  // premultiplied
    Picture halfBlue(2, 2, 0x80000080); // premultiplied
    std::vector<Layer> layers{{{0, 0, 6, 6}, low.view(), false, {}},
                              {{2, 2, 3, 3}, high.view(), false, {}},
                              {{4, 4, 4, 4}, shaped.view(), false, {{0, 0, 1, 1}, {3, 3, 1, 1}}},
                              {{6, 0, 2, 2}, halfRed.view(), true, {}},
                              {{0, 4, 2, 2}, halfBlue.view(), true, {}}};
    FrameComposer c(8, 8);
    c.compose({0, 0, 8, 8}, background.view(), layers);
    struct Case {
        int x, y;
        std::uint32_t colour;
    } cases[] = {
        {0, 0, 0xFFFF0000},                     // the low window, made opaque
        {3, 3, 0xFF00FF00},                     // the high window above it
        {4, 4, 0xFF0000FF},                     // inside the shaped window's shape
        {7, 7, 0xFF0000FF}, {5, 5, 0xFFFF0000}, // outside the shape: the low window shows through
        {6, 6, 0xFF000000}, // outside the shape and every window: the background
        {6, 0, 0xFF800000}, // half red over black
        {0, 4, 0xFF7F0080}, // half blue over red
    };
    for (const auto& k : cases)
        EXPECT_EQ(at(c, k.x, k.y), k.colour) << k.x << "," << k.y;

    // Only the box asked for is painted again.
    Picture white(8, 8, 0xFFFFFFFF);
    c.compose({6, 6, 5, 5}, white.view(), {});
    EXPECT_EQ(at(c, 7, 7), 0xFFFFFFFFu);
    EXPECT_EQ(at(c, 5, 5), 0xFFFF0000u);
}

// What a box's painting changed is what the picture shows differently: the same pixels painted
// again (a left-out window redrawn over an unchanged desktop) change nothing.
TEST(FrameComposer, ReportsTheSmallestBoxThatChanged) {
    Picture background(10, 10, 0xFF102030);
    Picture window(4, 4, 0xFF00FF00);
    FrameComposer c(10, 10);
    EXPECT_EQ(c.compose({0, 0, 10, 10}, background.view(), {}), (PixelBox{0, 0, 10, 10}));
    EXPECT_TRUE(c.compose({0, 0, 10, 10}, background.view(), {}).empty());
    std::vector<Layer> layers{{{3, 2, 4, 4}, window.view(), false, {}}};
    EXPECT_EQ(c.compose({0, 0, 10, 10}, background.view(), layers), (PixelBox{3, 2, 4, 4}));
    EXPECT_TRUE(c.compose({1, 1, 8, 8}, background.view(), layers).empty());
    window.pixels[std::size_t(1 * 4 + 2)] = 0xFFFFFFFF; // one pixel, at (5, 3)
    EXPECT_EQ(c.compose({2, 2, 6, 6}, background.view(), layers), (PixelBox{5, 3, 1, 1}));
    EXPECT_TRUE(c.compose({20, 20, 5, 5}, background.view(), layers).empty());
}

TEST(FrameComposer, SubtractingAHoleLeavesTheRestOnce) {
    struct Case {
        PixelBox hole;
        int area; // pixels left of a 10 × 10 box
    } cases[] = {
        {{2, 2, 3, 3}, 91}, {{-5, -5, 30, 30}, 0}, {{20, 20, 5, 5}, 100}, {{0, 0, 10, 4}, 60}};
    for (const auto& k : cases) {
        auto left = subtracted({{0, 0, 10, 10}}, k.hole);
        int area = 0;
        for (const auto& b : left) {
            area += b.width * b.height;
            EXPECT_TRUE(b.intersected(k.hole).empty());
            for (const auto& o : left) {
                if (&o == &b) continue;
                EXPECT_TRUE(b.intersected(o).empty());
            }
        }
        EXPECT_EQ(area, k.area);
    }
}

} // namespace
} // namespace velmo::x11
