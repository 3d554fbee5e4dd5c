/*
 * Lets a picture within both the area and the side limit pass silently and throws for others.
 */
#include "platform/media/picture_limit.h"

#include "model/velmo_error.h"

#include <string>

namespace velmo {

void requireDecodableSize(int width, int height, const std::filesystem::path& file) {
    // As doubles the product can't overflow int. Both limits are inclusive: 8000 × 5000 is exactly
    // 40 million and passes.
    if (double(width) * double(height) <= kMaxPicturePixels && width <= kMaxPictureSide &&
        height <= kMaxPictureSide)
        return;
    throw VelmoError("“%1” is %2 × %3 pixels, larger than Brisora Recorder can work with (up to "
                     "%4 million pixels and %5 on a side).",
                     {file.filename().string(), std::to_string(width), std::to_string(height),
                      std::to_string(int(kMaxPicturePixels / 1e6)),
                      std::to_string(kMaxPictureSide)});
}

} // namespace velmo
