#include "render/scene/shared_image.h"

#include "platform/media/pixel_memory.h"
#include "render/scene/render_context.h"

#include <new>

namespace velmo {

namespace {
// Larger pictures are left to QImage, which refuses what it cannot hold.
constexpr qint64 kMaxPixels = 16384LL * 16384LL;
} // namespace

SharedImage held(QImage image) {
    if (image.isNull()) return {};
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(RenderContext::colorSpace());
    // Detach here so no other QImage shares (and could later write into) these pixels.
    image.bits();
    return std::make_shared<const QImage>(std::move(image));
}

QImage transparentImage(QSize size) {
    QImage image = blankImage(size);
    image.fill(Qt::transparent);
    return image;
}

QImage blankImage(QSize size) {
    QImage image;
    if (!size.isEmpty() && qint64(size.width()) * size.height() <= kMaxPixels) {
        // Frames are drawn into recycled memory: made and dropped for every frame, they would
        // otherwise fault in fresh pages each time or pile up idle in the threads' heaps.
        const qsizetype stride = qsizetype(size.width()) * 4;
        try {
            auto* keep = new std::shared_ptr<std::uint8_t[]>(
                pixelMemory(std::size_t(stride) * std::size_t(size.height())));
            image = QImage(
                keep->get(), size.width(), size.height(), stride,
                QImage::Format_ARGB32_Premultiplied,
                [](void* info) { delete static_cast<std::shared_ptr<std::uint8_t[]>*>(info); },
                keep);
        } catch (const std::bad_alloc&) {
            image = QImage(); // as QImage itself answers when there is no memory
        }
    } else {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    image.setColorSpace(RenderContext::colorSpace());
    return image;
}

} // namespace velmo
