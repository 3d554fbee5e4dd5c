#include "render/scene/picture_file.h"

#include "model/regular_file.h"
#include "model/velmo_error.h"
#include "platform/media/picture.h"
#include "render/scene/render_context.h"

#include <cerrno>
#include <unistd.h>

namespace velmo {

namespace {

constexpr const char* kTooLarge = textKey("The picture is too large to load.");

// The whole file, when it is a regular file of at most kMaxPictureFileBytes; else why not.
std::vector<std::uint8_t> readRegularFile(const RegularFile& file) {
    if (file.error() == EINVAL) throw VelmoError("The picture isn't a regular file.");
    if (file.error() == ENOENT) throw VelmoError("The picture can't be found.");
    if (!file.valid()) throw VelmoError("The picture can't be read.");
    if (file.size() > kMaxPictureFileBytes) throw VelmoError(kTooLarge);
    std::vector<std::uint8_t> bytes(static_cast<size_t>(file.size()));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw VelmoError("The picture can't be read.");
        done += static_cast<size_t>(n);
    }
    return bytes;
}

// The picture, or a VelmoError saying why there is none.
QImage readPicture(const RegularFile& file) {
    // Only the formats the choosers offer; the size is read from the header and checked before
    // decoding.
    const ImageBuffer buffer = decodePicture(readRegularFile(file), kMaxPicturePixels);
    if (buffer.isNull()) throw VelmoError("The picture can't be read.");
    // Premultiplied B, G, R, A bytes: premultiplied ARGB32 in memory.
    const QImage view(buffer.data(), buffer.width(), buffer.height(), buffer.stride(),
                      QImage::Format_ARGB32_Premultiplied);
    QImage image = view.copy();
    image.setColorSpace(RenderContext::colorSpace());
    return image;
}

QImage readPicture(const std::filesystem::path& path) {
    if (path.empty()) throw VelmoError("The picture can't be found.");
    return readPicture(RegularFile(path));
}

} // namespace

std::optional<QImage> loadPictureFile(const std::filesystem::path& path) {
    try {
        return readPicture(path);
    } catch (const VelmoError&) {
        return std::nullopt;
    }
}

std::optional<QImage> loadPictureFile(const FolderHandle& take, const std::string& relative) {
    try {
        return readPicture(RegularFile(take.fd(), relative.c_str()));
    } catch (const VelmoError&) {
        return std::nullopt;
    }
}

std::optional<std::string> pictureProblem(const std::filesystem::path& path) {
    try {
        (void)readPicture(path);
    } catch (const VelmoError& e) {
        return e.what();
    }
    return std::nullopt;
}

} // namespace velmo
