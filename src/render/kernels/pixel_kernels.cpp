/*
 * Changes the colours of premultiplied ARGB32 images row by row, through a colour cube, soft-light
 * grain or luminance sharpening. Each operation on an image converts it to the premultiplied
 * format or turns other formats down, detaches the target once, and lets the shared render context
 * split the rows into ranges, so no two ranges write the same row. The lambdas capture locals by
 * reference and sharpening reads luma that an earlier split filled in, so a split has to be
 * finished when forRanges returns. Cube and grain divide a partial alpha out first and multiply it
 * back in at the end.
 */
#include "render/kernels/pixel_kernels.h"

#include "render/kernels/gaussian_blur.h"
#include "render/scene/render_context.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#ifdef __SSE2__
#include <xmmintrin.h>
#endif

namespace velmo {

namespace {

void ensurePremultiplied(QImage& image) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
}

// QImage ARGB32 in memory order on little-endian machines: B, G, R, A.
constexpr int B = 0, G = 1, R = 2, A = 3;

} // namespace

// Tabulates, for each channel value, the cube entry below it and the fraction of the way to the
// next. With n = 33, value 128 lands at 16.06: cell 16, fraction 0.06. Value 255 lands on the last
// entry, 32, and is held at cell 31 with fraction 1, so the neighbour one step up is always inside
// the cube. This needs n to be at least 2.
ColorCubeLookup::ColorCubeLookup(const std::vector<float>& cube, int n)
    : data_(cube.data()), sg_(n * 4), sb_(n * n * 4) {
    for (int v = 0; v < 256; ++v) {
        const float f = v / 255.0f * static_cast<float>(n - 1);
        cell_[v] = std::min(static_cast<int>(f), n - 2);
        frac_[v] = f - static_cast<float>(cell_[v]);
    }
}

// The memo is a direct-mapped table of pixel and result pairs, where a clash overwrites the older
// pair. Its results belong to one cube, so a memo must be emptied before it goes to a lookup of
// another cube.
void ColorCubeLookup::row(const uint32_t* in, uint32_t* out, int count,
                          std::vector<uint32_t>& memo) const {
    if (memo.empty()) memo.assign(2 * kMemo, 0); // pixel 0 stays 0: a valid first entry
    for (int x = 0; x < count; ++x) {
        const uint32_t px = in[x];
        // The top 12 bits of the product pick one of 4096 pairs. A nonzero pixel cannot equal the
        // zero key of an unused pair, so that pair reads as a miss.
        uint32_t* slot = &memo[2 * ((px * 0x9E3779B1u) >> (32 - kMemoBits))];
        if (slot[0] != px) {
            slot[0] = px;
            slot[1] = at(px);
        }
        out[x] = slot[1];
    }
}

uint32_t ColorCubeLookup::at(uint32_t px) const {
    const int a = int(px >> 24);
    if (a == 0) return px;
    int r = int(px >> 16) & 255, g = int(px >> 8) & 255, b = int(px) & 255;
    // Divides alpha out with rounding: 64 at alpha 128 becomes (16320 + 64) / 128 = 128. The cap
    // keeps the table index in range if a channel exceeds its alpha.
    if (a < 255) {
        r = std::min(255, (r * 255 + a / 2) / a);
        g = std::min(255, (g * 255 + a / 2) / a);
        b = std::min(255, (b * 255 + a / 2) / a);
    }
    const float fr = frac_[r], fg = frac_[g], fb = frac_[b];
    // The lowest of the eight entries around the colour; adding 4, sg or sb steps one entry up in
    // red, green or blue. Four blends along red, two along green and one along blue reduce the
    // eight to one.
    const float* c000 = data_ + cell_[r] * 4 + cell_[g] * sg_ + cell_[b] * sb_;
    const int sg = sg_, sb = sb_;
    float out[4];
#ifdef __SSE2__
    // All four channels of an entry at once.
    auto lerp = [](__m128 from, __m128 to, __m128 t) {
        return _mm_add_ps(from, _mm_mul_ps(_mm_sub_ps(to, from), t));
    };
    const __m128 tr = _mm_set1_ps(fr), tg = _mm_set1_ps(fg), tb = _mm_set1_ps(fb);
    const __m128 x00 = lerp(_mm_loadu_ps(c000), _mm_loadu_ps(c000 + 4), tr);
    const __m128 x10 = lerp(_mm_loadu_ps(c000 + sg), _mm_loadu_ps(c000 + sg + 4), tr);
    const __m128 x01 = lerp(_mm_loadu_ps(c000 + sb), _mm_loadu_ps(c000 + sb + 4), tr);
    const __m128 x11 = lerp(_mm_loadu_ps(c000 + sb + sg), _mm_loadu_ps(c000 + sb + sg + 4), tr);
    const __m128 v = lerp(lerp(x00, x10, tg), lerp(x01, x11, tg), tb);
    // Clamping comes before alpha is multiplied back in, so no channel ends up above alpha, as
    // premultiplied pixels require.
    const __m128 scaled = _mm_mul_ps(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)),
                                     _mm_set1_ps(static_cast<float>(a)));
    _mm_storeu_ps(out, scaled);
#else
    for (int c = 0; c < 3; ++c) {
        const float x00 = c000[c] + (c000[4 + c] - c000[c]) * fr;
        const float x10 = c000[sg + c] + (c000[sg + 4 + c] - c000[sg + c]) * fr;
        const float x01 = c000[sb + c] + (c000[sb + 4 + c] - c000[sb + c]) * fr;
        const float x11 = c000[sb + sg + c] + (c000[sb + sg + 4 + c] - c000[sb + sg + c]) * fr;
        const float y0 = x00 + (x10 - x00) * fg;
        const float y1 = x01 + (x11 - x01) * fg;
        out[c] = std::clamp(y0 + (y1 - y0) * fb, 0.0f, 1.0f) * static_cast<float>(a);
    }
#endif
    // Adding 0.5 turns the truncating cast into rounding; the largest input, 255, becomes 255.5
    // and still fits the byte.
    const auto channel = [](float c) {
        return static_cast<uint32_t>(static_cast<uint8_t>(c + 0.5f));
    };
    return (px & 0xFF000000u) | channel(out[0]) << 16 | channel(out[1]) << 8 | channel(out[2]);
}

void applyColorCube(QImage& image, const std::vector<float>& cube, int n, QRect region) {
    if (image.isNull()) return;
    ensurePremultiplied(image);
    colorCubeInto(image, region, image, region.topLeft(), cube, n);
}

void colorCubeInto(const QImage& src, QRect region, QImage& dst, QPoint at,
                   const std::vector<float>& cube, int n) {
    if (n < 2 || cube.size() < static_cast<size_t>(n) * n * n * 4) return;
    if (src.format() != QImage::Format_ARGB32_Premultiplied ||
        dst.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const QPoint shift = at - region.topLeft();
    // The target's bounds are moved back into source coordinates, so one rectangle is clipped by
    // both images and the remaining pixels keep their offset. A region at (10, 10) drawn at (0, 0)
    // has a shift of (-10, -10).
    region = region.intersected(src.rect()).intersected(dst.rect().translated(-shift));
    if (region.isEmpty()) return;
    dst.bits(); // detach once, before the threads write
    const ColorCubeLookup lookup(cube, n);
    RenderContext::shared().forRanges(region.height(), [&](int begin, int end) {
        std::vector<uint32_t> memo;
        for (int y = region.top() + begin; y < region.top() + end; ++y) {
            const auto* in =
                reinterpret_cast<const uint32_t*>(src.constScanLine(y)) + region.left();
            auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y + shift.y())) + region.left() +
                        shift.x();
            lookup.row(in, out, region.width(), memo);
        }
    });
}

unsigned char noiseAt(int x, int y) {
    // The casts let negative positions wrap in a defined way before the coordinates are mixed.
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<unsigned char>(h >> 24);
}

// At s = 0.5 b comes back unchanged; a smaller s darkens and a larger one brightens. The two forms
// of d meet at b = 0.25, where both give 0.5.
double softLight(double b, double s) {
    if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
    const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
    return b + (2 * s - 1) * (d - b);
}

void applyGrain(QImage& image, double amount, QPoint shift, QPoint origin) {
    // Written as a negation so that a NaN amount is turned away too.
    if (image.isNull() || !(amount > 0)) return;
    ensurePremultiplied(image);
    // Full opacity is reached at amount 2; larger amounts add nothing.
    const double alpha = std::clamp(0.5 * amount, 0.0, 1.0);
    // Result of every (backdrop, noise) pair, already mixed by the noise's opacity.
    // table[s * 256 + b]: the result for noise s over backdrop b, already mixed by the noise's
    // opacity; one noise value reads one 256-byte row for all three channels.
    std::vector<uint8_t> table(256 * 256);
    for (int s = 0; s < 256; ++s)
        for (int b = 0; b < 256; ++b) {
            const double v = b / 255.0;
            const double mixed = v + alpha * (softLight(v, s / 255.0) - v);
            table[s * 256 + b] =
                static_cast<uint8_t>(std::lround(std::clamp(mixed, 0.0, 1.0) * 255));
        }
    image.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* px = image.scanLine(y);
            const int ny = y + origin.y() + shift.y();
            const int nx = origin.x() + shift.x();
            for (int x = 0; x < image.width(); ++x, px += 4) {
                const int a = px[A];
                if (a == 0) continue;
                const uint8_t* row = table.data() + noiseAt(x + nx, ny) * 256;
                if (a == 255) {
                    px[R] = row[px[R]];
                    px[G] = row[px[G]];
                    px[B] = row[px[B]];
                    continue;
                }
                for (int c : {R, G, B}) {
                    // The table is indexed by colour without alpha. 64 at alpha 128 looks up entry
                    // 128, and a result of 140 goes back as (140 * 128 + 127) / 255 = 70.
                    const int v = std::min(255, (px[c] * 255 + a / 2) / a);
                    px[c] = static_cast<uint8_t>((row[v] * a + 127) / 255);
                }
            }
        }
    });
}

void sharpenLuminance(QImage& image, double sharpness, double radius) {
    if (image.isNull() || !(sharpness > 0)) return;
    ensurePremultiplied(image);
    QImage luma(image.size(), QImage::Format_Grayscale8);
    const int w = image.width();
    auto lumaOf = [](const uint8_t* p) {
        return (2126 * p[R] + 7152 * p[G] + 722 * p[B] + 5000) / 10000;
    };
    RenderContext::shared().forRanges(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const auto* px = image.constScanLine(y);
            auto* l = luma.scanLine(y);
            for (int x = 0; x < w; ++x)
                l[x] = static_cast<uint8_t>(lumaOf(px + x * 4));
        }
    });
    // luma has to stay sharp for the subtraction below, so a second image is blurred. Both are
    // complete before any pixel of image changes, so the blur never sees sharpened rows.
    QImage blurred = luma;
    gaussianBlur(blurred, radius, BlurEdge::clamp);
    const int amount = static_cast<int>(std::lround(sharpness * 256));
    image.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(image.height(), [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            auto* px = image.scanLine(y);
            const auto* l = luma.constScanLine(y);
            const auto* bl = blurred.constScanLine(y);
            for (int x = 0; x < w; ++x, px += 4) {
                // amount is in 1/256 steps: sharpness 0.5 gives 128, and luma 120 over a blurred
                // 100 gives 20 * 128 / 256 = 10. Division truncates towards zero, so tiny
                // differences of either sign leave the pixel alone.
                const int delta = ((l[x] - bl[x]) * amount) / 256;
                if (delta == 0) continue;
                const int a = px[A];
                // The change shrinks with alpha, and the limits 0 and a keep the pixel validly
                // premultiplied.
                for (int c : {R, G, B})
                    px[c] = static_cast<uint8_t>(std::clamp(px[c] + delta * a / 255, 0, a));
            }
        }
    });
}

} // namespace velmo
