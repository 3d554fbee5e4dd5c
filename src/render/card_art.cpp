/*
 * Tells light pictures from dark ones by letting the painter shrink them to 64 pixels and
 * averaging the weighted brightness.
 */
#include "render/card_art.h"

#include <QPainter>

namespace velmo {

bool CardArt::isLight(const QImage& image) {
    if (image.isNull()) return false;
    QImage small(8, 8, QImage::Format_ARGB32_Premultiplied);
    // Transparent pixels are zero in this format, so see-through parts of the picture count as
    // black.
    small.fill(Qt::transparent);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, 8, 8), image);
    }
    double sum = 0;
    for (int y = 0; y < 8; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < 8; ++x)
            sum += 0.2126 * qRed(row[x]) + 0.7152 * qGreen(row[x]) + 0.0722 * qBlue(row[x]);
    }
    return sum / 64 > 150;
}

} // namespace velmo
