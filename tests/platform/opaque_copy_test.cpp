#include "platform/media/opaque_copy.h"

#include <gtest/gtest.h>
#include <vector>

namespace velmo {
namespace {

// Rows are copied sixteen pixels at a time and the rest one by one: every width keeps each
// pixel's colour and makes it opaque.
TEST(OpaqueCopy, EveryPixelKeepsItsColourAndBecomesOpaqueWhateverTheWidth) {
    for (int width : {1, 15, 16, 17, 31, 33, 1920}) {
        SCOPED_TRACE(width);
        const int height = 3, stride = width * 4 + 12; // rows with padding after them
        std::vector<std::uint8_t> source(std::size_t(stride) * height);
        for (std::size_t i = 0; i < source.size(); ++i)
            source[i] = std::uint8_t(i * 7 + 1); // top bytes of every kind, 0 included
        auto image = copyOpaque(source.data(), width, height, stride, width, height);
        ASSERT_EQ(image.width(), width);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = source.data() + std::size_t(y) * std::size_t(stride);
            const std::uint8_t* out = image.view().row(y);
            for (int x = 0; x < width * 4; ++x)
                ASSERT_EQ(out[x], x % 4 == 3 ? 0xFF : in[x]) << "row " << y << " byte " << x;
        }
    }
}

// A window that grew or shrank keeps its proportions in the take: as large as fits, centred, with
// black bars; sizes that differ only by the rounding to even pixels fill the picture.
TEST(OpaqueCopy, AFittedPictureKeepsItsProportionsCentred) {
    struct Case {
        int width, height, outWidth, outHeight;
        FittedPlace place;
    } cases[] = {
        {604, 292, 604, 292, {0, 0, 604, 292}},
        {700, 412, 604, 292, {54, 0, 496, 292}}, // grown more in height
        {900, 292, 604, 292, {0, 48, 604, 196}}, // grown in width only
        {302, 146, 604, 292, {0, 0, 604, 292}},  // shrunk evenly: scaled up whole
        {605, 293, 604, 292, {0, 0, 604, 292}},  // odd pixels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        EXPECT_EQ(fittedPlace(c.width, c.height, c.outWidth, c.outHeight), c.place);
    }
    // White in, white where it goes and black around it.
    const int width = 70, height = 41, outWidth = 60, outHeight = 29;
    std::vector<std::uint8_t> white(std::size_t(width) * height * 4, 0xFF);
    auto image = copyOpaqueFitted(white.data(), width, height, width * 4, outWidth, outHeight);
    const auto place = fittedPlace(width, height, outWidth, outHeight);
    ASSERT_GT(place.x, 0);
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            const std::uint8_t* p = image.view().row(y) + x * 4;
            const bool inside = x >= place.x && x < place.x + place.width;
            ASSERT_EQ(p[0], inside ? 0xFF : 0) << x << "," << y;
            ASSERT_EQ(p[3], 0xFF);
        }
}

} // namespace
} // namespace velmo
