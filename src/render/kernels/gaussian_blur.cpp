/*
 * Approximates a Gaussian by running three box averages along the rows and then three down the
 * columns. gaussianBlur picks the widths with boxWidths, then bounces the picture between two
 * equal-sized buffers, since a pass needs its source intact while it writes. Each pass slides a
 * running sum, adding the sample that enters and subtracting the one that leaves, so its cost per
 * pixel does not grow with the radius.
 */
#include "render/kernels/gaussian_blur.h"

#include "render/scene/render_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmo {

// Mixes two neighbouring odd widths, m of the narrow one and the rest of the wide one. For sigma 2
// the ideal is √17 ≈ 4.12, giving wl 3 and wu 5; mIdeal is 1.5, which rounds to 2, so the widths
// are 3, 3, 5.
std::array<int, 3> boxWidths(double sigma) {
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = static_cast<int>(std::floor(ideal));
    // An odd width keeps the box centred on its pixel; an even one would shift the picture.
    if (wl % 2 == 0) --wl;
    wl = std::max(wl, 1);
    const int wu = wl + 2;
    const double mIdeal =
        (12 * sigma * sigma - n * wl * wl - 4.0 * n * wl - 3.0 * n) / (-4.0 * wl - 4);
    const int m = static_cast<int>(std::lround(mIdeal));
    std::array<int, 3> widths{};
    for (int i = 0; i < n; ++i)
        widths[i] = i < m ? wl : wu;
    return widths;
}

namespace {

// One box pass along a line of `len` samples `step` bytes apart, `channels` bytes each, from
// src to dst. Sums are kept exactly; the mean is rounded once per pass.
void boxLine(const uint8_t* src, uint8_t* dst, int len, std::ptrdiff_t step, int channels,
             int radius, BlurEdge edge) {
    const int width = 2 * radius + 1;
    // The division becomes a multiplication by 2^32 / width, and the 2^31 added later rounds to
    // nearest: with width 3 a sum of 765 gives 255.
    const uint64_t mul = (uint64_t{1} << 32) / static_cast<uint64_t>(width);
    const bool clamp = edge == BlurEdge::clamp;
    auto at = [&](int i, int c) -> uint32_t {
        if (i < 0) return clamp ? src[c] : 0;
        if (i >= len) return clamp ? src[(len - 1) * step + c] : 0;
        return src[i * step + c];
    };
    for (int c = 0; c < channels; ++c) {
        uint32_t sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += at(i, c);
        for (int x = 0; x < len; ++x) {
            dst[x * step + c] = static_cast<uint8_t>((sum * mul + (uint64_t{1} << 31)) >> 32);
            sum += at(x + radius + 1, c);
            sum -= at(x - radius, c);
        }
    }
}

void pass(const QImage& src, QImage& dst, int radius, bool horizontal, BlurEdge edge,
          int channels) {
    const int w = src.width();
    const int h = src.height();
    const std::ptrdiff_t bpl = src.bytesPerLine();
    const uint8_t* in = src.constBits();
    // Taking the pointer here detaches dst once, before the threads write through it.
    uint8_t* out = dst.bits();
    auto& context = RenderContext::shared();
    if (horizontal) {
        context.forRanges(h, [&](int begin, int end) {
            for (int y = begin; y < end; ++y)
                boxLine(in + y * bpl, out + y * bpl, w, channels, channels, radius, edge);
        });
    } else {
        // Down the columns, a run of byte columns at a time with one running sum each, so the
        // rows are read in memory order.
        const bool clamp = edge == BlurEdge::clamp;
        const uint64_t mul = (uint64_t{1} << 32) / static_cast<uint64_t>(2 * radius + 1);
        context.forRanges(w, [&](int begin, int end) {
            // Ranges split between whole pixels, so the threads own separate byte columns of dst.
            const int b0 = begin * channels;
            const int n = (end - begin) * channels;
            std::vector<uint32_t> sums(n, 0);
            auto row = [&](int y) -> const uint8_t* {
                // A null row stands for transparent black, which adds nothing to the sums and is
                // skipped.
                if (y < 0) return clamp ? in + b0 : nullptr;
                if (y >= h) return clamp ? in + (h - 1) * bpl + b0 : nullptr;
                return in + y * bpl + b0;
            };
            for (int i = -radius; i <= radius; ++i)
                if (const uint8_t* r = row(i))
                    for (int b = 0; b < n; ++b)
                        sums[b] += r[b];
            for (int y = 0; y < h; ++y) {
                uint8_t* o = out + y * bpl + b0;
                for (int b = 0; b < n; ++b)
                    o[b] = static_cast<uint8_t>((sums[b] * mul + (uint64_t{1} << 31)) >> 32);
                const uint8_t* add = row(y + radius + 1);
                const uint8_t* sub = row(y - radius);
                if (add)
                    for (int b = 0; b < n; ++b)
                        sums[b] += add[b];
                if (sub)
                    for (int b = 0; b < n; ++b)
                        sums[b] -= sub[b];
            }
        });
    }
}

} // namespace

void gaussianBlur(QImage& image, double sigma, BlurEdge edge) {
    // The negated test also turns away a NaN sigma.
    if (image.isNull() || !(sigma > 0.2)) return;
    int channels = 4;
    if (image.format() == QImage::Format_Grayscale8)
        channels = 1;
    else if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    QImage other(image.size(), image.format());
    other.setColorSpace(image.colorSpace());
    const auto widths = boxWidths(sigma);
    for (bool horizontal : {true, false}) {
        for (int width : widths) {
            pass(image, other, (width - 1) / 2, horizontal, edge, channels);
            // The newest result becomes the next source, so after the last swap image holds the
            // finished blur.
            std::swap(image, other);
        }
    }
}

} // namespace velmo
