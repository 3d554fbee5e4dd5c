#include "render/kernels/screen_blit.h"

#include "render/kernels/pixel_math.h"
#include "render/scene/render_context.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmo {

using pixel::mix;

double EdgeShade::at(double x, double y) const {
    const double dx = x - centre.x(), dy = y - centre.y();
    const double squared = dx * dx + dy * dy;
    if (squared <= inner * inner) return 0;
    const double r = std::sqrt(squared);
    if (r >= outer || outer <= inner) return alpha;
    return alpha * (r - inner) / (outer - inner);
}

std::pair<int, int> EdgeShade::clearSpan(int y, int x0, int count) const {
    const double dy = y + 0.5 - centre.y();
    const double reach = inner * inner - dy * dy;
    if (!(reach > 0)) return {count, count};
    const double half = std::sqrt(reach) - 1; // a pixel's margin for the rounding
    const int first =
        std::clamp(static_cast<int>(std::ceil(centre.x() - half - 0.5)) - x0, 0, count);
    const int last =
        std::clamp(static_cast<int>(std::floor(centre.x() + half - 0.5)) + 1 - x0, first, count);
    return {first, last};
}

void EdgeShade::keepRow(int y, int x0, int count, std::uint16_t* keep) const {
    const auto [first, last] = clearSpan(y, x0, count);
    std::fill(keep + first, keep + last, std::uint16_t(256));
    auto one = [&](int i) {
        const double s = at(x0 + i + 0.5, y + 0.5);
        keep[i] = s <= 0 ? 256 : static_cast<std::uint16_t>((1 - s) * 256 + 0.5);
    };
    // Both sides of the clear middle, two pixels at a time with the same arithmetic as at().
    for (const auto& [from, to] : {std::pair(0, first), std::pair(last, count)}) {
        int i = from;
#ifdef __SSE2__
        const double dy = y + 0.5 - centre.y();
        const __m128d dy2 = _mm_set1_pd(dy * dy), inner2 = _mm_set1_pd(inner * inner);
        const __m128d in = _mm_set1_pd(inner), out = _mm_set1_pd(outer), a = _mm_set1_pd(alpha);
        const __m128d span = _mm_set1_pd(outer - inner), whole = _mm_set1_pd(256);
        const __m128d half = _mm_set1_pd(0.5), unit = _mm_set1_pd(1), zero = _mm_setzero_pd();
        const bool flat = outer <= inner;
        for (; i + 2 <= to; i += 2) {
            const double x = x0 + i + 0.5 - centre.x();
            const __m128d dx = _mm_set_pd(x + 1, x);
            const __m128d squared = _mm_add_pd(_mm_mul_pd(dx, dx), dy2);
            const __m128d r = _mm_sqrt_pd(squared);
            __m128d s = _mm_div_pd(_mm_mul_pd(a, _mm_sub_pd(r, in)), span);
            // At the outer edge and beyond (or with no ramp at all): the full opacity.
            const __m128d beyond =
                flat ? _mm_castsi128_pd(_mm_set1_epi32(-1)) : _mm_cmpge_pd(r, out);
            s = _mm_or_pd(_mm_and_pd(beyond, a), _mm_andnot_pd(beyond, s));
            // Inside the inner circle: none.
            s = _mm_andnot_pd(_mm_cmple_pd(squared, inner2), s);
            const __m128d k = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(unit, s), whole), half);
            const __m128i v = _mm_cvttpd_epi32(_mm_or_pd(_mm_and_pd(_mm_cmple_pd(s, zero), whole),
                                                         _mm_andnot_pd(_mm_cmple_pd(s, zero), k)));
            keep[i] = static_cast<std::uint16_t>(_mm_cvtsi128_si32(v));
            keep[i + 1] = static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
        }
#endif
        for (; i < to; ++i)
            one(i);
    }
}

void mixRowBytes(const uint8_t* a, const uint8_t* b, uint32_t w, uint8_t* out, int count) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
    for (; i + 16 <= count; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i lo =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), wa),
                                         _mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), wb)),
                           8);
        const __m128i hi =
            _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), wa),
                                         _mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), wb)),
                           8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < count; ++i)
        out[i] = static_cast<uint8_t>((a[i] * (256 - w) + b[i] * w) >> 8);
}

namespace {

using pixel::Tap;
using pixel::taps;

// Rows a and b mixed per channel, b weighing w / 256: the first half of a bilinear sample, for
// a run of pixels.
void mixRows(const uint32_t* a, const uint32_t* b, uint32_t w, uint32_t* out, int count) {
    mixRowBytes(reinterpret_cast<const uint8_t*>(a), reinterpret_cast<const uint8_t*>(b), w,
                reinterpret_cast<uint8_t*>(out), 4 * count);
}

#ifdef __SSE2__
// The weights of a pair of neighbours, (256 − w) for each channel of the first and w for the
// second, as the multiplier of the pair's widened channels.
struct alignas(16) PairWeights {
    int16_t lanes[8];
    explicit PairWeights(uint32_t w) {
        for (int i = 0; i < 4; ++i) {
            lanes[i] = static_cast<int16_t>(256 - w);
            lanes[i + 4] = static_cast<int16_t>(w);
        }
    }
    __m128i get() const { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)); }
};

// The mix of a widened pair: its low four lanes.
inline __m128i mixWidened(__m128i pair, __m128i weights) {
    const __m128i m = _mm_mullo_epi16(pair, weights);
    return _mm_srli_epi16(_mm_add_epi16(m, _mm_srli_si128(m, 8)), 8);
}
#endif

// A black layer of the shade's opacity over each pixel.
void darken(uint32_t* px, int x0, int y, int count, const EdgeShade& shade) {
    // The pixels of the row well inside the inner circle stay as they are: skipped whole.
    const auto [skipFrom, skipTo] = shade.clearSpan(y, x0, count);
    for (int i = 0; i < count; ++i) {
        if (i == skipFrom && skipTo > skipFrom) {
            i = skipTo - 1;
            continue;
        }
        const double s = shade.at(x0 + i + 0.5, y + 0.5);
        if (s <= 0) continue;
        // Both are at least 0: rounding half up.
        const uint32_t keep = static_cast<uint32_t>((1 - s) * 256 + 0.5);
        const uint32_t a = px[i] >> 24;
        const uint32_t alpha = a + static_cast<uint32_t>(s * (255 - a) + 0.5);
        const uint32_t rgb = mix(0, px[i] & 0x00FFFFFFu, keep) & 0x00FFFFFFu;
        px[i] = rgb | (std::min<uint32_t>(alpha, 255) << 24);
    }
}

// Premultiplied source over destination, a row at a time; true when every source pixel was
// opaque.
bool over(uint32_t* dst, const uint32_t* src, int count) {
    uint32_t all = 0xFF000000u;
    int i = 0;
#ifdef __SSE2__
    // Four opaque pixels, as a captured screen's are, replace what is there.
    const __m128i opaqueAlpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, opaqueAlpha), opaqueAlpha)) ==
            0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        for (int j = i; j < i + 4; ++j) {
            all &= src[j];
            dst[j] = pixel::over(dst[j], src[j]);
        }
    }
#endif
    for (; i < count; ++i) {
        all &= src[i];
        dst[i] = pixel::over(dst[i], src[i]);
    }
    return (all & 0xFF000000u) == 0xFF000000u;
}

// Source pixels and the taps that map output pixels of an area onto them.
struct Sampling {
    QImage source;
    std::vector<Tap> xs, ys;
    bool straightAcross = false;   // each output pixel of a row is one whole source pixel, in order
    int first = INT_MAX, last = 0; // the source columns the taps reach
#ifdef __SSE2__
    std::vector<PairWeights> weights; // each tap's
#endif

    Sampling(const QImage& src, QPointF scale, QPointF offset, QRect area)
        : source(src.format() == QImage::Format_ARGB32_Premultiplied
                     ? src
                     : src.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
          xs(taps(area.left(), area.width(), scale.x(), offset.x(), source.width())),
          ys(taps(area.top(), area.height(), scale.y(), offset.y(), source.height())) {
        straightAcross = true;
        for (size_t c = 0; c < xs.size() && straightAcross; ++c)
            straightAcross = xs[c].w == 0 && xs[c].i0 == xs[0].i0 + int(c);
        for (const Tap& t : xs) {
            first = std::min(first, t.i0);
            last = std::max(last, t.i1);
        }
#ifdef __SSE2__
        weights.reserve(xs.size());
        for (const Tap& t : xs)
            weights.emplace_back(t.w);
#endif
    }

    // The area's row r, sampled bilinearly: the two source rows mixed first, across the columns
    // the taps reach, then each output pixel from two neighbours of that. `scratch` is the
    // caller's, one per thread.
    void row(int r, uint32_t* out, std::vector<uint32_t>& scratch) const {
        const Tap ty = ys[static_cast<size_t>(r)];
        const auto* r0 = reinterpret_cast<const uint32_t*>(source.constScanLine(ty.i0));
        // Unscaled and on whole pixels, as a screen shown at its own size: sampling is a copy.
        if (straightAcross && ty.w == 0) {
            std::memcpy(out, r0 + xs[0].i0, xs.size() * sizeof(uint32_t));
            return;
        }
        const uint32_t* mixed = r0; // indexed by source column
        if (ty.w != 0) {
            const auto* r1 = reinterpret_cast<const uint32_t*>(source.constScanLine(ty.i1));
            scratch.resize(static_cast<size_t>(last - first + 1));
            mixRows(r0 + first, r1 + first, ty.w, scratch.data(), last - first + 1);
            mixed = scratch.data() - first;
        }
        size_t c = 0;
#ifdef __SSE2__
        // Two output pixels at a time, each from a pair of neighbours.
        const __m128i zero = _mm_setzero_si128();
        for (; c + 2 <= xs.size(); c += 2) {
            const Tap a = xs[c], b = xs[c + 1];
            if (a.i1 != a.i0 + 1 || b.i1 != b.i0 + 1) { // at the picture's last column
                out[c] = sample(mixed, a);
                out[c + 1] = sample(mixed, b);
                continue;
            }
            const __m128i pairs =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mixed + a.i0)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mixed + b.i0)));
            const __m128i left = mixWidened(_mm_unpacklo_epi8(pairs, zero), weights[c].get());
            const __m128i right = mixWidened(_mm_unpackhi_epi8(pairs, zero), weights[c + 1].get());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c),
                             _mm_packus_epi16(_mm_unpacklo_epi64(left, right), zero));
        }
#endif
        for (; c < xs.size(); ++c)
            out[c] = sample(mixed, xs[c]);
    }

    // One output pixel from a row of mixed source rows.
    static uint32_t sample(const uint32_t* mixed, Tap tap) {
        return tap.i1 == tap.i0 + 1 ? mix(mixed[tap.i0], mixed[tap.i1], tap.w) : mixed[tap.i0];
    }
};

bool usable(QRect area, const QImage& src, QPointF scale) {
    return !area.isEmpty() && !src.isNull() && scale.x() > 0 && scale.y() > 0;
}

} // namespace

bool blitScaled(QImage& dst, const QImage& src, QPointF scale, QPointF offset, QRect area,
                const std::optional<EdgeShade>& shade) {
    area = area.intersected(dst.rect());
    if (!usable(area, src, scale)) return true;
    const Sampling sampling(src, scale, offset, area);
    dst.bits(); // detach once, before the threads write
    std::atomic<bool> opaque = true;
    RenderContext::shared().forRanges(area.height(), [&](int begin, int end) {
        std::vector<uint32_t> row(static_cast<size_t>(area.width())), scratch;
        for (int r = begin; r < end; ++r) {
            const int y = area.top() + r;
            sampling.row(r, row.data(), scratch);
            if (shade) darken(row.data(), area.left(), y, area.width(), *shade);
            if (!over(reinterpret_cast<uint32_t*>(dst.scanLine(y)) + area.left(), row.data(),
                      area.width()))
                opaque = false;
        }
    });
    return opaque;
}

void blitScaledCovered(QImage& dst, const QImage& src, QPointF scale, QPointF offset, QRect area,
                       const QImage& coverage, QPoint coverageAt) {
    area = area.intersected(dst.rect()).intersected(QRect(coverageAt, coverage.size()));
    if (!usable(area, src, scale) || coverage.format() != QImage::Format_Alpha8) return;
    const Sampling sampling(src, scale, offset, area);
    dst.bits(); // detach once
    std::vector<uint32_t> row(static_cast<size_t>(area.width())), scratch;
    for (int r = 0; r < area.height(); ++r) {
        const int y = area.top() + r;
        const uint8_t* weight =
            coverage.constScanLine(y - coverageAt.y()) + area.left() - coverageAt.x();
        sampling.row(r, row.data(), scratch);
        auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y)) + area.left();
        for (int c = 0; c < area.width(); ++c) {
            const uint32_t w = weight[c];
            if (w == 0) continue;
            out[c] = pixel::over(out[c],
                                 w == 255 ? row[size_t(c)] : mix(0, row[size_t(c)], w + (w >> 7)));
        }
    }
}

void blitStretched(QImage& dst, const QImage& src, const QRectF& placed, QRect area) {
    area = area.intersected(dst.rect()).intersected(placed.toAlignedRect());
    if (src.isNull() || !(placed.width() > 0) || !(placed.height() > 0)) return;
    const QPointF scale(placed.width() / src.width(), placed.height() / src.height());
    if (!usable(area, src, scale)) return;
    const Sampling sampling(src, scale, placed.topLeft(), area);
    // The share of each pixel the placed rectangle covers, in 1/256.
    auto share = [](int p, double from, double to) {
        const double part = std::clamp(std::min(p + 1.0, to) - std::max(double(p), from), 0.0, 1.0);
        return static_cast<uint32_t>(std::lround(part * 256));
    };
    std::vector<uint32_t> across(static_cast<size_t>(area.width()));
    for (int c = 0; c < area.width(); ++c)
        across[size_t(c)] = share(area.left() + c, placed.left(), placed.right());
    dst.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(area.height(), [&](int begin, int end) {
        std::vector<uint32_t> row(static_cast<size_t>(area.width())), scratch;
        for (int r = begin; r < end; ++r) {
            const int y = area.top() + r;
            const uint32_t down = share(y, placed.top(), placed.bottom());
            sampling.row(r, row.data(), scratch);
            auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y)) + area.left();
            for (int c = 0; c < area.width(); ++c) {
                const uint32_t w = across[size_t(c)] * down >> 8;
                if (w == 0) continue;
                out[c] = pixel::over(out[c], w == 256 ? row[size_t(c)] : mix(0, row[size_t(c)], w));
            }
        }
    });
}

} // namespace velmo
