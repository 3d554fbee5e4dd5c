#pragma once

// The largest movie picture the program decodes. 8K (7680 × 4320, 33 million pixels) and wide
// multi-screen desktops fit; one BGRA frame at the limit is 160 MB and a render holds a few. A
// larger picture (a 16000 × 16000 movie needs 1 GB a frame and several GB to export) is refused
// before any frame is decoded, so it can neither exhaust memory nor keep the machine busy for
// minutes.

#include <filesystem>

namespace velmo {

constexpr double kMaxPicturePixels = 40e6;
constexpr int kMaxPictureSide = 16384;

// Throws VelmoError naming `file` and its size when a width × height picture is over the limit.
void requireDecodableSize(int width, int height, const std::filesystem::path& file);

} // namespace velmo
