#include "render/kernels/directional_blur.h"

#include "render/kernels/pixel_math.h"
#include "render/scene/render_context.h"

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

} // namespace

namespace {

// Where a row's samples come from: the source position of the row's first pixel and the step
// from one pixel to the next (pixel-centre coordinates).
struct RowMap {
    double x, y, dx, dy;
};

// One halving step: every pixel becomes the mean of the picture at first(y) and second(y),
// sampled bilinearly with the edges repeated; `firstIsSelf` reads the pixel itself instead.
template <class First, class Second>
QImage averageOf(const QImage& src, bool firstIsSelf, const First& first, const Second& second) {
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    out.setColorSpace(src.colorSpace());
    out.bits();
    const pixel::View view(src);
    RenderContext::shared().forRanges(src.height(), [&](int begin, int end) {
        constexpr double one = 65536;
        for (int y = begin; y < end; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
            const uint32_t* self = view.row(y);
            const RowMap a = first(y), b = second(y);
            int64_t ax = std::llround(a.x * one), ay = std::llround(a.y * one);
            int64_t bx = std::llround(b.x * one), by = std::llround(b.y * one);
            const int64_t adx = std::llround(a.dx * one), ady = std::llround(a.dy * one);
            const int64_t bdx = std::llround(b.dx * one), bdy = std::llround(b.dy * one);
            for (int x = 0; x < view.width; ++x) {
                const uint32_t p = firstIsSelf ? self[x] : pixel::sample(view, ax, ay);
                row[x] = pixel::average(p, pixel::sample(view, bx, by));
                ax += adx;
                ay += ady;
                bx += bdx;
                by += bdy;
            }
        }
    });
    return out;
}

// Taps needed for a streak of `length` pixels: one per 2 pixels, a power of two, at most 16.
int halvings(double length) {
    int steps = 0;
    while (steps < 4 && (1 << steps) < length / 2)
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
    const auto self = [](int y) { return RowMap{0, static_cast<double>(y), 1, 0}; };
    for (int i = 0; i < steps; ++i) {
        const double f = 1 - step * (1 << i);
        src = averageOf(src, true, self, [&](int y) {
            return RowMap{center.x() + (0.5 - center.x()) * f - 0.5,
                          center.y() + (y + 0.5 - center.y()) * f - 0.5, f, 0};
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
        src, false,
        [&](int y) {
            return RowMap{-dx * back, y - dy * back, 1, 0};
        },
        [&](int y) {
            return RowMap{dx * (1 - back), y + dy * (1 - back), 1, 0};
        });
    const auto self = [](int y) { return RowMap{0, static_cast<double>(y), 1, 0}; };
    for (int i = 1; i < steps; ++i) {
        const double span = 1 << i;
        src = averageOf(src, true, self, [&](int y) {
            return RowMap{dx * span, y + dy * span, 1, 0};
        });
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
