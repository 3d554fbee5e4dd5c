#pragma once

#include "platform/media/image_buffer.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmo {

// Loads a PNG or JPEG file as premultiplied BGRA. Pictures with more than `maxPixels` pixels,
// unreadable, damaged or other files throw VelmoError. Any thread.
ImageBuffer loadPicture(const std::filesystem::path& path,
                        std::int64_t maxPixels = 8192LL * 8192LL);
// The same for PNG or JPEG bytes held in memory (pasted or dropped pictures).
ImageBuffer decodePicture(const std::vector<std::uint8_t>& bytes,
                          std::int64_t maxPixels = 8192LL * 8192LL);

// Encodes premultiplied BGRA as PNG (straight alpha, as PNG stores it).
std::vector<std::uint8_t> encodePng(const BgraView& image);
// Writes a PNG file atomically (temporary file beside it, then renamed). Throws VelmoError.
void writePng(const std::filesystem::path& path, const BgraView& image);

} // namespace velmo
