#include "render/scene/picture_file.h"

#include "model/regular_file.h"
#include "model/velmo_error.h"
#include "platform/media/picture.h"
#include "render/scene/render_context.h"

#include <cerrno>
#include <unistd.h>

namespace velmo {

namespace {

// The whole file, when it is a regular file of at most kMaxPictureFileBytes.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::filesystem::path& path) {
    const RegularFile file(path);
    if (!file.valid() || file.size() == 0 || file.size() > kMaxPictureFileBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<size_t>(file.size()));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<size_t>(n);
    }
    return bytes;
}

} // namespace

std::optional<QImage> loadPictureFile(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    const auto bytes = readRegularFile(path);
    if (!bytes) return std::nullopt;
    try {
        // PNG or JPEG only; the size is read from the header and checked before decoding.
        const ImageBuffer buffer = decodePicture(*bytes, kMaxPicturePixels);
        if (buffer.isNull()) return std::nullopt;
        // Premultiplied B, G, R, A bytes: premultiplied ARGB32 in memory.
        const QImage view(buffer.data(), buffer.width(), buffer.height(), buffer.stride(),
                          QImage::Format_ARGB32_Premultiplied);
        QImage image = view.copy();
        image.setColorSpace(RenderContext::colorSpace());
        return image;
    } catch (const VelmoError&) {
        return std::nullopt;
    }
}

} // namespace velmo
