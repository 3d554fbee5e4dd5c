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

namespace {

// One halving step: every pixel becomes the mean of the picture at first(x, y) and at
// second(x, y) (pixel-centre coordinates), sampled bilinearly with the edges repeated.
template <class First, class Second>
QImage averageOf(const QImage& src, const First& first, const Second& second) {
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(src.colorSpace());
    RenderContext::shared().forRanges(src.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* row = out.scanLine(y);
            for (int x = 0; x < src.width(); ++x) {
                uint32_t acc[4] = {0, 0, 0, 0};
                const QPointF a = first(x, y), b = second(x, y);
                addBilinear(src, static_cast<float>(a.x()), static_cast<float>(a.y()), acc);
                addBilinear(src, static_cast<float>(b.x()), static_cast<float>(b.y()), acc);
                store(row + x * 4, acc, 2);
            }
        }
    });
    return out;
}

// Taps needed for a streak of `length` pixels: a power of two, at most 32.
int halvings(double length) {
    int steps = 0;
    while (steps < 5 && (1 << steps) < length / 1.5)
        ++steps;
    return steps;
}

} // namespace

// Both blurs average 2^n evenly spaced copies, built in n halving steps: each step averages the
// picture with itself shifted by the span the taps so far cover, so a streak of n taps costs
// log2(n) samples per pixel.

QImage zoomBlur(const QImage& image, QPointF center, double amount) {
    QImage src = premultiplied(image);
    if (src.isNull() || !(amount > 0)) return src;
    const double halfDiag = std::max(1.0, std::hypot(src.width(), src.height()) / 2);
    // A pixel at distance r streaks over amount × r / halfDiag towards the centre: its taps are
    // the picture scaled about the centre by 1 − j × step.
    const int steps = halvings(amount);
    if (steps == 0) return src;
    const int taps = 1 << steps;
    const double step = amount / halfDiag / (taps - 1);
    const auto same = [](int x, int y) { return QPointF(x, y); };
    for (int i = 0; i < steps; ++i) {
        const double f = 1 - step * (1 << i);
        src = averageOf(src, same, [&](int x, int y) {
            return QPointF(center.x() + (x + 0.5 - center.x()) * f - 0.5,
                           center.y() + (y + 0.5 - center.y()) * f - 0.5);
        });
    }
    return src;
}

QImage motionBlur(const QImage& image, double radius, double angle) {
    QImage src = premultiplied(image);
    if (src.isNull() || !(radius > 0.25)) return src;
    const int steps = halvings(2 * radius);
    if (steps == 0) return src;
    const int taps = 1 << steps;
    const double dx = std::cos(angle) * 2 * radius / (taps - 1);
    const double dy = std::sin(angle) * 2 * radius / (taps - 1);
    // Taps run from −radius to +radius: the first step takes the two ends of the first pair,
    // centred; each later step pairs the streak so far with itself moved by its length.
    const double back = (taps - 1) / 2.0;
    src = averageOf(
        src, [&](int x, int y) { return QPointF(x - dx * back, y - dy * back); },
        [&](int x, int y) { return QPointF(x + dx * (1 - back), y + dy * (1 - back)); });
    const auto same = [](int x, int y) { return QPointF(x, y); };
    for (int i = 1; i < steps; ++i) {
        const double span = 1 << i;
        src = averageOf(src, same,
                        [&](int x, int y) { return QPointF(x + dx * span, y + dy * span); });
    }
    return src;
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
