#pragma once

// Pictures named by a take or a look (background, logo, image callouts) come from outside: they
// are read only when the path names a regular file of sensible size, and decoded with a pixel
// limit, so a device, a pipe or a decompression bomb cannot stall or exhaust a render.

#include "model/folder_handle.h"

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmo {

inline constexpr std::uintmax_t kMaxPictureFileBytes = 256u << 20;
inline constexpr std::int64_t kMaxPicturePixels = 8192LL * 8192LL;

// The picture as premultiplied ARGB32 in sRGB, or nothing when the path is not a regular file,
// is too large, or does not decode. Any thread.
std::optional<QImage> loadPictureFile(const std::filesystem::path& path);

// The same for `relative` below the open take folder `take`, never through a link.
std::optional<QImage> loadPictureFile(const FolderHandle& take, const std::string& relative);

// Why loadPictureFile gives nothing for `path`, as one sentence ("The picture isn't a regular
// file."); none when it gives a picture. Reads and decodes the file. Any thread.
std::optional<std::string> pictureProblem(const std::filesystem::path& path);

} // namespace velmo
