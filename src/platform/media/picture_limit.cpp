#include "platform/media/picture_limit.h"

#include "model/velmo_error.h"

#include <fmt/format.h>

namespace velmo {

void requireDecodableSize(int width, int height, const std::filesystem::path& file) {
    if (double(width) * double(height) <= kMaxPicturePixels && width <= kMaxPictureSide &&
        height <= kMaxPictureSide)
        return;
    throw VelmoError(fmt::format("“{}” is {} × {} pixels, larger than Brisora Recorder can work "
                                 "with (up to {} million pixels and {} on a side).",
                                 file.filename().string(), width, height,
                                 int(kMaxPicturePixels / 1e6), kMaxPictureSide));
}

} // namespace velmo
