#pragma once

// Screen pictures into image buffers, for every capture backend.

#include "platform/image_buffer.h"

#include <cstdint>

namespace velmo {

// Writes `source` (width × height, `stride` bytes a row, BGRX or BGRA) into a new opaque buffer of
// outWidth × outHeight, scaling by nearest neighbour when the sizes differ.
ImageBuffer copyOpaque(const std::uint8_t* source, int width, int height, int stride, int outWidth,
                       int outHeight);

} // namespace velmo
