#pragma once

#include "platform/media/image_buffer.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace velmo {

// A picture format this program reads, and the file name endings (lower case, no dot) it goes by.
struct PictureFormat {
    std::string_view name;
    std::vector<std::string_view> extensions;
};

// Every format loadPicture reads, and nothing else: what a chooser of pictures offers. Formats
// whose decoder the installed FFmpeg lacks are left out. Any thread.
const std::vector<PictureFormat>& pictureFormats();

// Loads a picture of one of pictureFormats() (the first picture of an animated one) as
// premultiplied BGRA; the format is told by the content, not by the name. Pictures with more than
// `maxPixels` pixels, unreadable, damaged or other files throw VelmoError. Any thread.
ImageBuffer loadPicture(const std::filesystem::path& path,
                        std::int64_t maxPixels = 8192LL * 8192LL);
// The same for picture bytes held in memory (pasted or dropped pictures).
ImageBuffer decodePicture(const std::vector<std::uint8_t>& bytes,
                          std::int64_t maxPixels = 8192LL * 8192LL);

// Encodes premultiplied BGRA as PNG (straight alpha, as PNG stores it).
std::vector<std::uint8_t> encodePng(const BgraView& image);
// Writes a PNG file atomically (temporary file beside it, then renamed). Throws VelmoError.
void writePng(const std::filesystem::path& path, const BgraView& image);

} // namespace velmo
