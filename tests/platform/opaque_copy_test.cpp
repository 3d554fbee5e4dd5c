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

} // namespace
} // namespace velmo
