#pragma once

// Premultiplied ARGB32 pixel arithmetic on whole 32-bit words, two channels at a time
// (0x00RR00BB and 0x00AA00GG). Weights are in 1/256.

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velmo::pixel {

// a × (256 − w) / 256 + b × w / 256 per channel.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t rb =
        (((a & 0x00FF00FFu) * (256 - w) + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t ag =
        ((((a >> 8) & 0x00FF00FFu) * (256 - w) + ((b >> 8) & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

// The mean of two pixels, halves rounded up.
inline uint32_t average(uint32_t a, uint32_t b) {
    const uint32_t rb = (((a & 0x00FF00FFu) + (b & 0x00FF00FFu) + 0x00010001u) >> 1) & 0x00FF00FFu;
    const uint32_t ag =
        ((((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) + 0x00010001u) >> 1) & 0x00FF00FFu;
    return rb | (ag << 8);
}

inline uint32_t bilinear(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, uint32_t wx,
                         uint32_t wy) {
    if (wx == 0 && wy == 0) return tl;
    return mix(mix(tl, tr, wx), mix(bl, br, wx), wy);
}

// Premultiplied source over destination; an opaque source replaces it.
inline uint32_t over(uint32_t dst, uint32_t src) {
    const uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    const uint32_t inv = 256 - (a + (a >> 7));
    const uint32_t rb = ((dst & 0x00FF00FFu) * inv >> 8) & 0x00FF00FFu;
    const uint32_t ag = (((dst >> 8) & 0x00FF00FFu) * inv >> 8) & 0x00FF00FFu;
    return src + (rb | (ag << 8));
}

// Read access to a premultiplied ARGB32 picture without a call per pixel.
struct View {
    const uint8_t* bits;
    std::ptrdiff_t stride;
    int width, height;

    explicit View(const QImage& image)
        : bits(image.constBits()), stride(image.bytesPerLine()), width(image.width()),
          height(image.height()) {}
    const uint32_t* row(int y) const {
        return reinterpret_cast<const uint32_t*>(bits + y * stride);
    }
};

// Bilinear sample at a pixel-centre position in 16.16 fixed point, edges repeated.
inline uint32_t sample(const View& image, int64_t fx, int64_t fy) {
    const int64_t maxX = static_cast<int64_t>(image.width - 1) << 16;
    const int64_t maxY = static_cast<int64_t>(image.height - 1) << 16;
    fx = std::clamp<int64_t>(fx, 0, maxX);
    fy = std::clamp<int64_t>(fy, 0, maxY);
    const int x0 = static_cast<int>(fx >> 16), y0 = static_cast<int>(fy >> 16);
    const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const uint32_t* r0 = image.row(y0);
    const uint32_t* r1 = image.row(y1);
    return bilinear(r0[x0], r0[x1], r1[x0], r1[x1], static_cast<uint32_t>((fx & 0xFFFF) >> 8),
                    static_cast<uint32_t>((fy & 0xFFFF) >> 8));
}

// One output pixel's bilinear sample along one axis: source pixels i0 and i1, i1 weighing w.
struct Tap {
    int i0, i1;
    uint32_t w; // weight of i1 in 1/256
};

// The taps of output pixels [first, first + count) where a source pixel position p lands at
// p × scale + offset, in a source of `limit` pixels (its edges repeated).
inline std::vector<Tap> taps(int first, int count, double scale, double offset, int limit) {
    std::vector<Tap> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double s = std::clamp((first + i + 0.5 - offset) / scale - 0.5, 0.0,
                                    static_cast<double>(limit - 1));
        const int i0 = static_cast<int>(s);
        out[i] = {i0, std::min(i0 + 1, limit - 1),
                  static_cast<uint32_t>(std::lround((s - i0) * 256))};
        if (out[i].w == 256) out[i] = {out[i].i1, out[i].i1, 0};
    }
    return out;
}

} // namespace velmo::pixel
