#include "render/scene/shared_image.h"

#include "render/scene/render_context.h"

namespace velmo {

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
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(RenderContext::colorSpace());
    image.fill(Qt::transparent);
    return image;
}

} // namespace velmo
