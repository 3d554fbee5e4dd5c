#include "render/directional_blur.h"

#include "render/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velmo {

namespace {

QImage premultiplied(const QImage& image) {
    return image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Bilinear sample at (x, y) in pixel-centre coordinates, edges clamped; adds 8-bit channels
// weighted in 1/256 steps into acc.
inline void addBilinear(const QImage& src, float x, float y, uint32_t acc[4]) {
    const int w = src.width();
    const int h = src.height();
    x = std::clamp(x, 0.0f, static_cast<float>(w - 1));
    y = std::clamp(y, 0.0f, static_cast<float>(h - 1));
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    const uint32_t fx = static_cast<uint32_t>((x - x0) * 256.0f);
    const uint32_t fy = static_cast<uint32_t>((y - y0) * 256.0f);
    const auto* r0 = reinterpret_cast<const uint8_t*>(src.constScanLine(y0));
    const auto* r1 = reinterpret_cast<const uint8_t*>(src.constScanLine(y1));
    const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy);
    const uint32_t w01 = (256 - fx) * fy, w11 = fx * fy;
    for (int c = 0; c < 4; ++c)
        acc[c] += r0[x0 * 4 + c] * w00 + r0[x1 * 4 + c] * w10 + r1[x0 * 4 + c] * w01 +
                  r1[x1 * 4 + c] * w11;
}

inline void store(uint8_t* px, const uint32_t acc[4], int samples) {
    const uint32_t total = static_cast<uint32_t>(samples) * 65536u;
    for (int c = 0; c < 4; ++c)
        px[c] = static_cast<uint8_t>((acc[c] + total / 2) / total);
}

} // namespace

QImage zoomBlur(const QImage& image, QPointF center, double amount) {
    QImage src = premultiplied(image);
    if (src.isNull() || !(amount > 0)) return src;
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(src.colorSpace());
    const double halfDiag = std::max(1.0, std::hypot(src.width(), src.height()) / 2);
    const float cx = static_cast<float>(center.x());
    const float cy = static_cast<float>(center.y());
    RenderContext::shared().forRanges(src.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* row = reinterpret_cast<uint8_t*>(out.scanLine(y));
            for (int x = 0; x < src.width(); ++x) {
                const float dx = cx - x, dy = cy - y;
                const float r = std::sqrt(dx * dx + dy * dy);
                const float len = static_cast<float>(amount) * r / static_cast<float>(halfDiag);
                if (len < 0.5f || r < 1e-3f) {
                    std::copy_n(src.constScanLine(y) + x * 4, 4, row + x * 4);
                    continue;
                }
                const int n = std::clamp(static_cast<int>(std::ceil(len / 1.5f)) + 1, 2, 24);
                const float sx = dx / r * len / static_cast<float>(n - 1);
                const float sy = dy / r * len / static_cast<float>(n - 1);
                uint32_t acc[4] = {0, 0, 0, 0};
                for (int i = 0; i < n; ++i)
                    addBilinear(src, x + sx * i, y + sy * i, acc);
                store(row + x * 4, acc, n);
            }
        }
    });
    return out;
}

QImage motionBlur(const QImage& image, double radius, double angle) {
    QImage src = premultiplied(image);
    if (src.isNull() || !(radius > 0.25)) return src;
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(src.colorSpace());
    const int n = std::clamp(static_cast<int>(std::ceil(2 * radius / 1.5)) + 1, 2, 32);
    const float stepX = static_cast<float>(std::cos(angle) * 2 * radius / (n - 1));
    const float stepY = static_cast<float>(std::sin(angle) * 2 * radius / (n - 1));
    const float startX = -stepX * (n - 1) / 2, startY = -stepY * (n - 1) / 2;
    RenderContext::shared().forRanges(src.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* row = reinterpret_cast<uint8_t*>(out.scanLine(y));
            for (int x = 0; x < src.width(); ++x) {
                uint32_t acc[4] = {0, 0, 0, 0};
                for (int i = 0; i < n; ++i)
                    addBilinear(src, x + startX + stepX * i, y + startY + stepY * i, acc);
                store(row + x * 4, acc, n);
            }
        }
    });
    return out;
}

QImage pixellate(const QImage& image, double cell, QPointF origin) {
    QImage src = premultiplied(image);
    if (src.isNull() || !(cell >= 1)) return src;
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(src.colorSpace());
    const int w = src.width(), h = src.height();
    auto centre = [&](double p, double o, int limit) {
        const double index = std::floor((p + 0.5 - o) / cell);
        return std::clamp(static_cast<int>(std::floor(o + (index + 0.5) * cell)), 0, limit - 1);
    };
    std::vector<int> xs(w);
    for (int x = 0; x < w; ++x)
        xs[x] = centre(x, origin.x(), w);
    RenderContext::shared().forRanges(h, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const auto* in =
                reinterpret_cast<const uint32_t*>(src.constScanLine(centre(y, origin.y(), h)));
            auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
            for (int x = 0; x < w; ++x)
                row[x] = in[xs[x]];
        }
    });
    return out;
}

} // namespace velmo
