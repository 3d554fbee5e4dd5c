#include "render/picture_file.h"

#include "render/render_context.h"

#include <QBuffer>
#include <QImageReader>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

// The whole file, when it is a regular file of at most kMaxPictureFileBytes. Opened first and
// checked on the open descriptor, so a path swapped for a pipe or device cannot block the read.
std::optional<QByteArray> readRegularFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<std::uintmax_t>(info.st_size) > kMaxPictureFileBytes)
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += n;
    }
    return bytes;
}

} // namespace

std::optional<QImage> loadPictureFile(const std::filesystem::path& path) {
    if (path.empty()) return std::nullopt;
    auto bytes = readRegularFile(path);
    if (!bytes) return std::nullopt;
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    // PNG and JPEG only; the size is read from the header and checked before anything is
    // decoded.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg") return std::nullopt;
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() ||
        static_cast<std::int64_t>(size.width()) * size.height() > kMaxPicturePixels)
        return std::nullopt;
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image) || image.isNull() ||
        static_cast<std::int64_t>(image.width()) * image.height() > kMaxPicturePixels)
        return std::nullopt;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(RenderContext::colorSpace());
    return image;
}

} // namespace velmo
