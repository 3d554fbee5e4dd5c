#pragma once

// Pictures that the renderer keeps in its caches: fixed pixels, never changed after they are
// made and shared by identity, so a cache hit hands back the very same object frame after frame
// (the GPU preview keys its textures by that identity).

#include <QImage>
#include <QRectF>
#include <memory>

namespace velmo {

using SharedImage = std::shared_ptr<const QImage>;

// Fixes an image's pixels in the renderer's format (premultiplied ARGB, sRGB) and shares it.
// A null image gives an empty pointer.
SharedImage held(QImage image);

// A fully transparent picture of that size in the renderer's format.
QImage transparentImage(QSize size);
// The same with its pixels left as they come, for a picture about to be drawn over whole.
QImage blankImage(QSize size);

// A picture placed in output pixels (origin top-left): the image is stretched over `rect`.
// An empty layer draws nothing.
struct Layer {
    SharedImage image;
    QRectF rect;

    bool empty() const { return !image || image->isNull() || rect.isEmpty(); }
};

} // namespace velmo
