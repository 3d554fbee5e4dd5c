#include "render/picture_file.h"

#include "model/velmo_error.h"
#include "platform/picture.h"
#include "render/render_context.h"

#include <system_error>

namespace velmo {

std::optional<QImage> loadPictureFile(const std::filesystem::path& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const auto bytes = std::filesystem::file_size(path, error);
    if (error || bytes == 0 || bytes > kMaxPictureFileBytes) return std::nullopt;
    try {
        const ImageBuffer buffer = loadPicture(path, kMaxPicturePixels);
        if (buffer.isNull()) return std::nullopt;
        // The buffer's bytes are premultiplied B, G, R, A: ARGB32 premultiplied in memory.
        QImage view(buffer.data(), buffer.width(), buffer.height(), buffer.stride(),
                    QImage::Format_ARGB32_Premultiplied);
        QImage copy = view.copy();
        copy.setColorSpace(RenderContext::colorSpace());
        return copy;
    } catch (const VelmoError&) {
        return std::nullopt;
    }
}

} // namespace velmo
