#pragma once

// Screen pictures into image buffers, for every capture backend.

#include "platform/media/image_buffer.h"

#include <cstdint>
#include <cstring>

namespace velmo {

// Copies `count` pixels with their alpha set to opaque. Screens leave the top byte of 24-bit
// pixels undefined. Sixteen at a time in vector registers: this runs over every captured pixel.
inline void copyOpaqueRow(std::uint8_t* out, const std::uint8_t* in, int count) {
    using Pixels = std::uint32_t __attribute__((vector_size(64)));
    constexpr Pixels opaque = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                               0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                               0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u,
                               0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    int x = 0;
    for (; x + 16 <= count; x += 16) {
        Pixels p;
        std::memcpy(&p, in + std::ptrdiff_t(x) * 4, sizeof p);
        p |= opaque;
        std::memcpy(out + std::ptrdiff_t(x) * 4, &p, sizeof p);
    }
    for (; x < count; ++x) {
        std::uint32_t p;
        std::memcpy(&p, in + std::ptrdiff_t(x) * 4, 4);
        p |= 0xFF000000u;
        std::memcpy(out + std::ptrdiff_t(x) * 4, &p, 4);
    }
}

// Writes `source` (width × height, `stride` bytes a row, BGRX or BGRA) into a new opaque buffer of
// outWidth × outHeight, scaling by nearest neighbour when the sizes differ.
ImageBuffer copyOpaque(const std::uint8_t* source, int width, int height, int stride, int outWidth,
                       int outHeight);

// Where a picture of width × height shows in outWidth × outHeight keeping its proportions: as
// large as fits, centred. The whole of it when the proportions differ by less than a pixel.
struct FittedPlace {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const FittedPlace&) const = default;
};
FittedPlace fittedPlace(int width, int height, int outWidth, int outHeight);

// copyOpaque() into fittedPlace() of the new buffer, black around it: a window that changed its
// size is shown whole and undistorted.
ImageBuffer copyOpaqueFitted(const std::uint8_t* source, int width, int height, int stride,
                             int outWidth, int outHeight);

} // namespace velmo
