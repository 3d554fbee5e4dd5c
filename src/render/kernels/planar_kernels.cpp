/*
 * Converts between ARGB32 pixels and 8-bit Y, Cb and Cr planes whose chroma has half the width and
 * height, samples such planes at a scale, and grades them through a colour cube. Pixels reach the
 * planes either directly, averaging 2 × 2 blocks, or by way of 16-bit chroma rows of full height
 * that a second step filters down vertically. Grading converts each distinct colour to RGB, looks
 * it up and converts it back. The callers own all the plane memory, and the work is split so that
 * each range writes its own output rows.
 */
#include "render/kernels/planar_kernels.h"

#include "render/kernels/chroma_rows.h"
#include "render/kernels/pixel_kernels.h"
#include "render/kernels/pixel_math.h"
#include "render/kernels/screen_blit.h"
#include "render/scene/render_context.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmo {

namespace {

// Rec. 709 limited range in 16.16 fixed point, from and to 8-bit RGB.
constexpr int kYr = 11966, kYg = 40254, kYb = 4064;
// The Cb weights add up to -1 and the Cr weights to 0, so any grey rounds to exactly 128 in both.
// Changing one weight without the others would tint greys.
constexpr int kCbR = -6596, kCbG = -22189, kCbB = 28784;
constexpr int kCrR = 28784, kCrG = -26145, kCrB = -2639;
// kRy stretches the 219 luma steps to 255: (235 - 16) * 76309 / 65536 is 255.
constexpr int kRy = 76309, kRcr = 117489, kGcb = -13975, kGcr = -34925, kBcb = 138438;

// One column's bilinear sample from a row of mixed plane rows.
std::uint8_t sample(const std::uint8_t* mixed, pixel::Tap t) {
    // Taps never carry a weight of 256, and the sum is at most 255 * 256, so the shifted result
    // fits a byte.
    return std::uint8_t((mixed[t.i0] * (256 - t.w) + mixed[t.i1] * t.w) >> 8);
}

int clamp255(int v) {
    return std::clamp(v, 0, 255);
}

std::uint8_t lumaOf(int r, int g, int b) {
    // Needs no clamp: with channels in 0..255 the result runs from 16 for black to 235 for white.
    // The last term is half a unit, for rounding.
    return std::uint8_t((kYr * r + kYg * g + kYb * b + (16 << 16) + (1 << 15)) >> 16);
}

// The chroma of the sums of two pixels' channels, in 1/64 steps.
std::uint16_t cbOf2(int r, int g, int b) {
    // The inputs are sums of two pixels, up to 510. Of the 16 fraction bits plus one for the pair,
    // 6 are kept for the 1/64 steps, hence the shift of 11, which has to agree with kRowChromaOne.
    // Two pure blue pixels give 28784 * 510 >> 11 = 7168 after rounding, which is 112 whole steps
    // above 128, or 240.
    return std::uint16_t(
        std::clamp(((kCbR * r + kCbG * g + kCbB * b + (1 << 10)) >> 11) + 128 * kRowChromaOne, 0,
                   255 * kRowChromaOne));
}
std::uint16_t crOf2(int r, int g, int b) {
    return std::uint16_t(
        std::clamp(((kCrR * r + kCrG * g + kCrB * b + (1 << 10)) >> 11) + 128 * kRowChromaOne, 0,
                   255 * kRowChromaOne));
}

// The chroma of the sums of four pixels' channels.
std::uint8_t cbOf4(int r, int g, int b) {
    // Two more bits than the 16 of the weights are shifted away, which divides the sum of four
    // pixels by 4. The offset of 128 is added before the shift, so the rounding acts on a single
    // sum.
    return std::uint8_t(clamp255((kCbR * r + kCbG * g + kCbB * b + (128 << 18) + (1 << 17)) >> 18));
}
std::uint8_t crOf4(int r, int g, int b) {
    return std::uint8_t(clamp255((kCrR * r + kCrG * g + kCrB * b + (128 << 18) + (1 << 17)) >> 18));
}

} // namespace

// Copies the pointers and strides, not the samples, so the planes must outlive the view.
PlanesView::PlanesView(const Planes& p) : width(p.width), height(p.height) {
    for (int i = 0; i < 3; ++i) {
        data[i] = p.data[i];
        stride[i] = p.stride[i];
    }
}

// Passes each channel four times over so that the block helpers can serve a single colour. Alpha
// is ignored.
Yuv yuvOf(std::uint32_t argb) {
    const int r = int(argb >> 16) & 255, g = int(argb >> 8) & 255, b = int(argb) & 255;
    return {lumaOf(r, g, b), cbOf4(4 * r, 4 * g, 4 * b), crOf4(4 * r, 4 * g, 4 * b)};
}

std::uint32_t argbOf(Yuv p) {
    // The rounding half goes into c once and so reaches all three channels. Luma 16 with both
    // chromas at 128 gives 0, luma 235 gives 255; combinations outside the RGB range are clamped
    // below.
    const int c = kRy * (p.y - 16) + (1 << 15), d = p.cb - 128, e = p.cr - 128;
    const int r = clamp255((c + kRcr * e) >> 16);
    const int g = clamp255((c + kGcb * d + kGcr * e) >> 16);
    const int b = clamp255((c + kBcb * d) >> 16);
    return 0xFF000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// Writes luma at full size and chroma at half width but full height, leaving the vertical step to
// rowsToChroma. The first pixel left after clipping area lands at `at`, whose x should be even
// because the chroma starts at column at.x() / 2. The targets are not checked for size, so the
// caller must provide the room.
void bgraToRows(const QImage& image, QRect area, const Planes& luma, const ChromaRows& rows,
                QPoint at) {
    area = area.intersected(image.rect());
    if (area.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied) return;
    RenderContext::shared().forRanges(area.height(), [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            const int y = area.top() + r, oy = at.y() + r;
            const auto* px = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
            std::uint8_t* l = luma.data[0] + std::ptrdiff_t(oy) * luma.stride[0] + at.x();
            std::uint16_t* cb = rows.data[0] + std::ptrdiff_t(oy) * rows.stride + at.x() / 2;
            std::uint16_t* cr = rows.data[1] + std::ptrdiff_t(oy) * rows.stride + at.x() / 2;
            for (int i = 0; i < area.width(); i += 2) {
                // In an odd width the last pixel is paired with itself, so the two-pixel sum keeps
                // its scale. With width 5, i = 4 counts pixel 4 twice, and the check below keeps
                // luma from being written at column 5.
                const int x = area.left() + i, x1 = std::min(x + 1, area.right());
                int rs = 0, gs = 0, bs = 0;
                for (const std::uint32_t p : {px[x], px[x1]}) {
                    const int rr = int(p >> 16) & 255, gg = int(p >> 8) & 255, bb = int(p) & 255;
                    rs += rr;
                    gs += gg;
                    bs += bb;
                }
                l[i] = lumaOf(int(px[x] >> 16) & 255, int(px[x] >> 8) & 255, int(px[x]) & 255);
                if (i + 1 < area.width())
                    l[i + 1] =
                        lumaOf(int(px[x1] >> 16) & 255, int(px[x1] >> 8) & 255, int(px[x1]) & 255);
                cb[i / 2] = cbOf2(rs, gs, bs);
                cr[i / 2] = crOf2(rs, gs, bs);
            }
        }
    });
}

// Filters chroma rows first up to but not including last, each from four full-height rows weighted
// 1, 3, 3, 1. Output row i reads rows 2i - 1 to 2i + 2, one beyond its own pair on either side.
// Those rows must be filled in beforehand, and a change in one pair also affects the neighbouring
// outputs.
void rowsToChroma(const ChromaRows& rows, const Planes& out, int first, int last) {
    if (rows.height <= 0) return;
    const int top = std::max(first, 0), bottom = std::min(last, (rows.height + 1) / 2);
    if (top >= bottom) return;
    RenderContext::shared().forRanges(bottom - top, [&](int begin, int end) {
        for (int i = top + begin; i < top + end; ++i) {
            const auto at = [&](int plane, int y) {
                // Rows beyond the top or bottom repeat the edge row, so output row 0 reads row 0
                // in place of row -1.
                return rows.data[plane] +
                       std::ptrdiff_t(std::clamp(y, 0, rows.height - 1)) * rows.stride;
            };
            for (int plane = 0; plane < 2; ++plane) {
                const std::uint16_t* a = at(plane, 2 * i - 1);
                const std::uint16_t* b = at(plane, 2 * i);
                const std::uint16_t* c = at(plane, 2 * i + 1);
                const std::uint16_t* d = at(plane, 2 * i + 2);
                std::uint8_t* o = out.data[1 + plane] + std::ptrdiff_t(i) * out.stride[1 + plane];
                // Dividing by 8 * kRowChromaOne removes the weights and the fine steps together,
                // with half of it added for rounding. Whole values 100, 100, 100, 200 give 900 / 8
                // = 112.5, stored as 113.
                for (int x = 0; x < rows.width; ++x)
                    o[x] = std::uint8_t(std::min(
                        (a[x] + 3 * (b[x] + c[x]) + d[x] + 4 * kRowChromaOne) / (8 * kRowChromaOne),
                        255));
            }
        }
    });
}

// Takes chroma from the row of the same height and the nearest column, x / 2, without blending
// neighbours. Clipping uses the size of rows alone, so luma and out must have room for the area.
void rowsToBgra(const PlanesView& luma, const ChromaRows& rows, QRect area, QImage& out,
                QPoint at) {
    area = area.intersected(QRect(0, 0, rows.width * 2, rows.height));
    if (area.isEmpty()) return;
    out.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(area.height(), [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            const int y = area.top() + r;
            const std::uint8_t* l = luma.data[0] + std::ptrdiff_t(y) * luma.stride[0];
            const std::uint16_t* cb = rows.data[0] + std::ptrdiff_t(y) * rows.stride;
            const std::uint16_t* cr = rows.data[1] + std::ptrdiff_t(y) * rows.stride;
            auto* px = reinterpret_cast<std::uint32_t*>(out.scanLine(at.y() + r)) + at.x();
            for (int i = 0; i < area.width(); ++i) {
                const int x = area.left() + i;
                // Rounds the fine chroma steps to whole ones, since argbOf takes 8-bit values.
                px[i] = argbOf({l[x], (cb[x / 2] + kRowChromaOne / 2) / kRowChromaOne,
                                (cr[x / 2] + kRowChromaOne / 2) / kRowChromaOne});
            }
        }
    });
}

// The caller keeps memory between calls, so pictures of the same size need no new allocation; what
// it held before is irrelevant. The image must already be premultiplied ARGB32, the only format
// bgraToRows reads.
void encoderPlanes(const QImage& image, const Planes& out, std::vector<std::uint16_t>& memory) {
    ChromaRows rows;
    rows.width = (image.width() + 1) / 2;
    rows.stride = rows.width;
    rows.height = image.height();
    // Holds the Cb rows and then the Cr rows: a 1920 × 1080 image needs 960 * 1080 * 2 = 2073600
    // values.
    memory.resize(std::size_t(rows.stride) * std::size_t(rows.height) * 2);
    rows.data[0] = memory.data();
    rows.data[1] = memory.data() + std::size_t(rows.stride) * std::size_t(rows.height);
    bgraToRows(image, image.rect(), out, rows, {0, 0});
    // Runs only after all the rows are written, because the filter looks across the boundaries
    // between thread ranges.
    rowsToChroma(rows, out, 0, (image.height() + 1) / 2);
}

// Chroma here is the plain mean of each 2 × 2 block, with no rows from outside the block. Both
// coordinates of `at` should be even, so that blocks of the area line up with the chroma samples
// of out.
void bgraToPlanes(const QImage& image, QRect area, const Planes& out, QPoint at) {
    area = area.intersected(image.rect());
    if (area.isEmpty() || image.format() != QImage::Format_ARGB32_Premultiplied) return;
    // The work is divided by row pairs, not rows, so that two threads never write the same chroma
    // row. An odd last row counts as a pair and is read twice.
    const int pairs = (area.height() + 1) / 2;
    RenderContext::shared().forRanges(pairs, [&](int begin, int end) {
        for (int pair = begin; pair < end; ++pair) {
            const int y = area.top() + 2 * pair, oy = at.y() + 2 * pair;
            const int y1 = std::min(y + 1, area.bottom());
            const auto* r0 = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
            const auto* r1 = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y1));
            std::uint8_t* l0 = out.data[0] + std::ptrdiff_t(oy) * out.stride[0] + at.x();
            // Null when the pair's second row would fall below the last row of out, as at the end
            // of a picture of odd height.
            std::uint8_t* l1 = oy + 1 < out.height ? l0 + out.stride[0] : nullptr;
            std::uint8_t* cb = out.data[1] + std::ptrdiff_t(oy / 2) * out.stride[1] + at.x() / 2;
            std::uint8_t* cr = out.data[2] + std::ptrdiff_t(oy / 2) * out.stride[2] + at.x() / 2;
            for (int i = 0; i < area.width(); i += 2) {
                const int x = area.left() + i, x1 = std::min(x + 1, area.right());
                const std::uint32_t p[4] = {r0[x], r0[x1], r1[x], r1[x1]};
                int rs = 0, gs = 0, bs = 0;
                for (int k = 0; k < 4; ++k) {
                    const int r = int(p[k] >> 16) & 255, g = int(p[k] >> 8) & 255,
                              b = int(p[k]) & 255;
                    rs += r;
                    gs += g;
                    bs += b;
                    std::uint8_t* luma = k < 2 ? l0 : l1;
                    const int column = i + (k & 1);
                    // p holds the upper two pixels and then the lower two, so k < 2 picks the row
                    // and k & 1 the column. The repeated pixel of an odd width adds to the chroma
                    // sums but writes no luma.
                    if (luma && column < area.width()) luma[column] = lumaOf(r, g, b);
                }
                cb[i / 2] = cbOf4(rs, gs, bs);
                cr[i / 2] = crOf4(rs, gs, bs);
            }
        }
    });
}

// Every pixel of a 2 × 2 block gets the block's one chroma sample unblended. `at` refers to the
// first pixel left after clipping.
void planesToBgra(const PlanesView& planes, QRect area, QImage& out, QPoint at) {
    area = area.intersected(QRect(0, 0, planes.width, planes.height));
    if (area.isEmpty()) return;
    out.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(area.height(), [&](int begin, int end) {
        for (int r = begin; r < end; ++r) {
            const int y = area.top() + r;
            const std::uint8_t* luma = planes.data[0] + std::ptrdiff_t(y) * planes.stride[0];
            const std::uint8_t* cb = planes.data[1] + std::ptrdiff_t(y / 2) * planes.stride[1];
            const std::uint8_t* cr = planes.data[2] + std::ptrdiff_t(y / 2) * planes.stride[2];
            auto* px = reinterpret_cast<std::uint32_t*>(out.scanLine(at.y() + r)) + at.x();
            for (int i = 0; i < area.width(); ++i) {
                const int x = area.left() + i;
                px[i] = argbOf({luma[x], cb[x / 2], cr[x / 2]});
            }
        }
    });
}

// Works out the taps for every column and row of area once, so that row only has to mix. The
// sampler keeps the data pointer, so the plane must stay alive as long as the sampler does.
PlaneSampler::PlaneSampler(const std::uint8_t* data, int stride, int planeWidth, int planeHeight,
                           double scaleX, double scaleY, double offsetX, double offsetY, QRect area)
    : data_(data), stride_(stride), area_(area),
      xs_(pixel::taps(area.left(), area.width(), scaleX, offsetX, planeWidth)),
      ys_(pixel::taps(area.top(), area.height(), scaleY, offsetY, planeHeight)) {
    // Starts above any possible column so that the first tap replaces it. first_ and last_ then
    // bound the plane columns that row has to mix vertically.
    first_ = planeWidth;
    for (const Tap& t : xs_) {
        first_ = std::min(first_, t.i0);
        last_ = std::max(last_, t.i1);
    }
    const std::size_t n = xs_.size();
    steps_.assign(n, 0);
    weights_.resize(n);
    // steps_[c] counts the columns from c on whose left pixels follow one another without a gap or
    // repeat, or is 0 where the next pixel may not be read. Left pixels 3, 4, 5, 5, 6, all with a
    // readable neighbour, give 3, 2, 1, 2, 1. The loop runs backwards because each count builds on
    // the one to its right.
    for (std::size_t c = n; c-- > 0;) {
        const Tap& t = xs_[c];
        weights_[c] = std::uint16_t(t.w);
        // Its own column and the next are read (the next with weight 0 past the taps' reach
        // only if it is still inside them).
        if (t.i0 + 1 > last_ || (t.i1 != t.i0 + 1 && t.w != 0)) continue;
        steps_[c] = c + 1 < n && xs_[c + 1].i0 == t.i0 + 1 ? steps_[c + 1] + 1 : 1;
    }
}

// Blends the two plane rows first and then samples along the result, so the vertical work is done
// once per plane column however many outputs read it. y and x to x + count must lie inside area,
// and threads calling this at once need a scratch each.
void PlaneSampler::row(int y, int x, int count, std::uint8_t* out,
                       std::vector<std::uint8_t>& scratch) const {
    const Tap ty = ys_[std::size_t(y - area_.top())];
    const std::uint8_t* r0 = data_ + std::ptrdiff_t(ty.i0) * stride_;
    const std::uint8_t* mixed = r0; // indexed by plane column
    // At weight 0 the plane row is read directly, without a copy.
    if (ty.w != 0) {
        const std::uint8_t* r1 = data_ + std::ptrdiff_t(ty.i1) * stride_;
        const int n = last_ - first_ + 1;
        scratch.resize(std::size_t(n));
        mixRowBytes(r0 + first_, r1 + first_, ty.w, scratch.data(), n);
        // Shifted back so that taps can use plane columns as they are: column first_ reads
        // scratch[0]. Only columns first_ to last_ may be read through it.
        mixed = scratch.data() - first_;
    }
    const std::size_t from = std::size_t(x - area_.left());
    const Tap* tx = xs_.data() + from;
    int c = 0;
#ifdef __SSE2__
    const int* steps = steps_.data() + from;
    const std::uint16_t* weights = weights_.data() + from;
    const __m128i zero = _mm_setzero_si128(), whole = _mm_set1_epi16(256);
    while (c + 8 <= count) {
        // A short run is taken one column at a time until a long one begins. At a scale of 2 every
        // left pixel repeats, so all columns go this way.
        if (steps[c] < 8) {
            out[c] = sample(mixed, tx[c]);
            ++c;
            continue;
        }
        // Eight columns reading eight neighbouring pairs: a and the row one column on, mixed.
        const std::uint8_t* at = mixed + tx[c].i0;
        const __m128i a =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero);
        const __m128i b =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 1)), zero);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + c));
        // The two products add up to at most 255 * 256 = 65280, which fits 16 unsigned bits, so
        // the logical shift gives the same bytes as sample.
        const __m128i mixedPair = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(a, _mm_sub_epi16(whole, w)), _mm_mullo_epi16(b, w)), 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(mixedPair, zero));
        c += 8;
    }
#endif
    // Finishes the fewer than eight columns left over, or does all of them without SSE2.
    for (; c < count; ++c)
        out[c] = sample(mixed, tx[c]);
}

// Grades 2 × 2 blocks, each range with a memo of its own. Every pixel is looked up with its
// block's chroma, and the graded chromas are averaged into the one sample the block can store.
void gradePlanes(const PlanesView& in, const Planes& out, const ColorCubeLookup& cube) {
    const int blocks = (in.height + 1) / 2;
    RenderContext::shared().forRanges(blocks, [&](int begin, int end) {
        // Graded (Y, Cb, Cr) of each (Y, Cb, Cr) seen, in the slot its hash names.
        constexpr int kBits = 12;
        // Real keys use only the low 24 bits, so the all-ones filling can never match and unused
        // slots count as misses.
        std::vector<std::uint32_t> memo(2 << kBits, 0xFFFFFFFFu);
        auto graded = [&](int y, int cb, int cr) {
            const std::uint32_t key = std::uint32_t(y | cb << 8 | cr << 16);
            std::uint32_t* slot = &memo[2 * ((key * 0x9E3779B1u) >> (32 - kBits))];
            if (slot[0] != key) {
                // argbOf returns an opaque pixel, so the cube look-up has no alpha to divide out.
                const Yuv v = yuvOf(cube.at(argbOf({y, cb, cr})));
                slot[0] = key;
                slot[1] = std::uint32_t(v.y | v.cb << 8 | v.cr << 16);
            }
            return slot[1];
        };
        for (int by = begin; by < end; ++by) {
            const std::uint8_t* cbIn = in.data[1] + std::ptrdiff_t(by) * in.stride[1];
            const std::uint8_t* crIn = in.data[2] + std::ptrdiff_t(by) * in.stride[2];
            std::uint8_t* cbOut = out.data[1] + std::ptrdiff_t(by) * out.stride[1];
            std::uint8_t* crOut = out.data[2] + std::ptrdiff_t(by) * out.stride[2];
            // 1 for the last row of a picture of odd height, otherwise 2.
            const int rows = std::min(2, in.height - 2 * by);
            int bx = 0;
            if (rows == 2) {
                // Whole 2 × 2 blocks; a pixel of the luma just looked up reuses its colour.
                const std::uint8_t* in0 = in.data[0] + std::ptrdiff_t(2 * by) * in.stride[0];
                const std::uint8_t* in1 = in0 + in.stride[0];
                std::uint8_t* out0 = out.data[0] + std::ptrdiff_t(2 * by) * out.stride[0];
                std::uint8_t* out1 = out0 + out.stride[0];
                for (; bx < in.width / 2; ++bx) {
                    const int cb = cbIn[bx], cr = crIn[bx], x = 2 * bx;
                    const std::uint32_t a = graded(in0[x], cb, cr);
                    // The block shares its chroma, so equal luma means an equal key and the result
                    // can be reused without hashing.
                    const std::uint32_t b = in0[x + 1] == in0[x] ? a : graded(in0[x + 1], cb, cr);
                    const std::uint32_t c = in1[x] == in0[x] ? a : graded(in1[x], cb, cr);
                    const std::uint32_t d = in1[x + 1] == in1[x] ? c : graded(in1[x + 1], cb, cr);
                    // The low byte is the graded luma. All four inputs are read before the first
                    // write, an order that in-place grading would depend on.
                    out0[x] = std::uint8_t(a);
                    out0[x + 1] = std::uint8_t(b);
                    out1[x] = std::uint8_t(c);
                    out1[x + 1] = std::uint8_t(d);
                    // Cb in the low half, Cr in the high one.
                    auto split = [](std::uint32_t v) { return (v >> 8 & 0xFFu) | (v & 0xFF0000u); };
                    // Adds both chromas in one word: four values of 255 make 1020, which fits the
                    // low 16 bits, so Cb cannot carry into Cr.
                    const std::uint32_t sum = split(a) + split(b) + split(c) + split(d);
                    cbOut[bx] = std::uint8_t(((sum & 0xFFFF) + 2) / 4);
                    crOut[bx] = std::uint8_t(((sum >> 16) + 2) / 4);
                }
            }
            // Takes what the block loop left: the last column of an odd width, or the whole of a
            // single last row. Such a block has one or two pixels, so n is never 0.
            for (; bx < (in.width + 1) / 2; ++bx) {
                const int cb = cbIn[bx], cr = crIn[bx];
                int cbs = 0, crs = 0, n = 0;
                for (int r = 0; r < rows; ++r) {
                    const int y = 2 * by + r;
                    const std::uint8_t* lumaIn = in.data[0] + std::ptrdiff_t(y) * in.stride[0];
                    std::uint8_t* lumaOut = out.data[0] + std::ptrdiff_t(y) * out.stride[0];
                    for (int x = 2 * bx; x < std::min(2 * bx + 2, in.width); ++x) {
                        const std::uint32_t v = graded(lumaIn[x], cb, cr);
                        lumaOut[x] = std::uint8_t(v);
                        cbs += int(v >> 8) & 255;
                        crs += int(v >> 16);
                        ++n;
                    }
                }
                // Averages over the pixels actually present, halves rounded up: 100 and 101 give
                // (201 + 1) / 2 = 101.
                cbOut[bx] = std::uint8_t((cbs + n / 2) / n);
                crOut[bx] = std::uint8_t((crs + n / 2) / n);
            }
        }
    });
}

} // namespace velmo
