/*
 * Converts between RGB pictures and 4:2:0 planes: full-size luma, and half-size chroma with Cb and
 * Cr interleaved. YccPaint::of() gives the matrix and offsets for turning a plane format back into
 * RGB, and toImage() derives its integer tables from them. fromImage() goes the other way,
 * averaging the chroma of each block. Rows are packed without padding, so the width serves as the
 * stride throughout.
 */
#include "render/preview/video_planes.h"

#include "render/scene/render_context.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

// Rec. 709 luma weights.
constexpr double kR = 0.2126, kB = 0.0722, kG = 1 - kR - kB;

std::uint8_t byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

bool fullRange(VideoPlanes::Format format) {
    return format == VideoPlanes::Format::ycc420Full;
}

} // namespace

YccPaint YccPaint::of(VideoPlanes::Format format) {
    const bool full = fullRange(format);
    const float ys = full ? 1.0f : 255.0f / 219.0f;
    const float cs = full ? 1.0f : 255.0f / 224.0f;
    YccPaint p;
    // Column by column: what luma, then Cb, then Cr adds to red, green and blue. In video range
    // luma 16 becomes 0 and 235 becomes 219/255 × 255/219 = 1.
    p.fromYCC = {ys, ys, ys, 0, -0.1873f * cs, 1.8556f * cs, 1.5748f * cs, -0.4681f * cs, 0};
    p.offset = {full ? 0.0f : 16.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f};
    return p;
}

bool VideoPlanes::valid() const {
    if (width <= 0 || height <= 0 || !planar()) return false;
    // Larger buffers pass; the readers need only this many bytes. The sum is done in size_t so
    // that big pictures do not overflow int.
    return y.size() >= static_cast<std::size_t>(width) * height &&
           cbcr.size() >= static_cast<std::size_t>(chromaWidth()) * chromaHeight() * 2;
}

VideoPlanes VideoPlanes::fromDecoded(const YuvPicture& picture) {
    VideoPlanes p;
    p.format = picture.fullRange ? Format::ycc420Full : Format::ycc420Video;
    p.width = picture.width;
    p.height = picture.height;
    p.y = picture.y;
    p.cbcr = picture.cbcr;
    return p;
}

VideoPlanes VideoPlanes::fromImage(const QImage& source, Format format) {
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    VideoPlanes p;
    p.format = format;
    p.width = image.width();
    p.height = image.height();
    const bool full = fullRange(format);
    const double ys = full ? 255 : 219, yo = full ? 0 : 16, cs = full ? 255 : 224;
    p.y.resize(static_cast<std::size_t>(p.width) * p.height);
    p.cbcr.resize(static_cast<std::size_t>(p.chromaWidth()) * p.chromaHeight() * 2);
    // Sums per chroma site and the number of pixels in each: with an odd width or height the
    // blocks at the edge hold fewer than four.
    std::vector<double> cb(p.cbcr.size() / 2), cr(p.cbcr.size() / 2), n(p.cbcr.size() / 2);
    for (int row = 0; row < p.height; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int x = 0; x < p.width; ++x) {
            const double r = qRed(line[x]) / 255.0, g = qGreen(line[x]) / 255.0,
                         b = qBlue(line[x]) / 255.0;
            const double luma = kR * r + kG * g + kB * b;
            p.y[static_cast<std::size_t>(row) * p.width + x] = byte(yo + ys * luma);
            // Pixel x = 5 in row 3 belongs to chroma column 2 of row 1.
            const std::size_t c = static_cast<std::size_t>(row / 2) * p.chromaWidth() + x / 2;
            // The divisors bring the differences to −0.5 to 0.5. Pure blue has luma 0.0722, so Cb
            // is 0.9278 / 1.8556 = 0.5; in full range that is 128 + 127.5, which rounds to 256 and
            // needs the clamp in byte().
            cb[c] += (b - luma) / (2 * (1 - kB));
            cr[c] += (r - luma) / (2 * (1 - kR));
            n[c] += 1;
        }
    }
    for (std::size_t c = 0; c < n.size(); ++c) {
        p.cbcr[2 * c] = byte(128 + cs * cb[c] / n[c]);
        p.cbcr[2 * c + 1] = byte(128 + cs * cr[c] / n[c]);
    }
    return p;
}

QImage VideoPlanes::toImage(QRect rect) const {
    // The result has the size of the clipped rect, which can be smaller than the one asked for.
    rect = rect.intersected(QRect(0, 0, width, height));
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(RenderContext::colorSpace());
    // Planes too short for their size give black instead of being read past their end.
    if (rect.isEmpty() || !valid()) {
        image.fill(Qt::black);
        return image;
    }
    const YccPaint paint = YccPaint::of(format);
    const auto& m = paint.fromYCC;
    const int cw = chromaWidth(), ch = chromaHeight();
    // Chroma sites sit at the centre of each 2 × 2 block: luma pixel x lies at (x + 0.5) / 2 − 0.5,
    // so every weight is a whole number of quarters and the sampling is exact in integers: a
    // bilinear chroma value comes out in sixteenths.
    struct Tap {
        int i0, i1, w; // w quarters of i1
    };
    const auto tap = [](int x, int n) {
        // Pixel 5 lies at 2.25, giving site 2 with one quarter of site 3; pixel 0 would lie at
        // −0.25 and is held at site 0.
        const float at = std::clamp((x + 0.5f) / 2 - 0.5f, 0.0f, float(n - 1));
        const int i0 = static_cast<int>(at);
        return Tap{i0, std::min(i0 + 1, n - 1), static_cast<int>(std::lround((at - i0) * 4))};
    };
    // The horizontal taps are the same in each row, so they are worked out once.
    std::vector<Tap> columns(rect.width());
    for (int x = 0; x < rect.width(); ++x)
        columns[x] = tap(rect.x() + x, cw);
    // rgb × 255 in 16-bit fixed point: the luma part by table, chroma (in sixteenths) by factor.
    constexpr double kOne = 65536;
    // Video-range values below 16 give negative entries; they are kept, and the clamp comes only
    // after chroma is added.
    std::array<std::int32_t, 256> luma255{};
    for (int v = 0; v < 256; ++v)
        luma255[v] =
            static_cast<std::int32_t>(std::lround(m[0] * (v - paint.offset[0] * 255) * kOne));
    const auto factor = [&](float f) {
        // Dividing by 16 here cancels the sixteenths of the chroma values: 1.5748 becomes 1.5748 ×
        // 4096, about 6450.
        return static_cast<std::int32_t>(std::lround(f / 16 * kOne));
    };
    const std::int32_t rCr = factor(m[6]), gCb = factor(m[4]), gCr = factor(m[7]),
                       bCb = factor(m[5]);
    // Neutral chroma, 128, in sixteenths.
    constexpr std::int32_t kMid = 128 * 16;
    image.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(rect.height(), [&](int begin, int end) {
        // Scratch rows belong to one range, so ranges running at once do not share them.
        std::vector<std::int32_t> cb4(static_cast<std::size_t>(cw)), cr4(cb4.size());
        const auto channel = [](std::int32_t v) {
            // Adding half of 65536 before the shift rounds to the nearest value instead of down.
            return std::clamp((v + (1 << 15)) >> 16, 0, 255);
        };
        for (int row = begin; row < end; ++row) {
            const int sy = rect.y() + row;
            const Tap r = tap(sy, ch);
            const std::uint8_t* c0 = cbcr.data() + static_cast<std::size_t>(r.i0) * cw * 2;
            const std::uint8_t* c1 = cbcr.data() + static_cast<std::size_t>(r.i1) * cw * 2;
            for (int i = 0; i < cw; ++i) {
                // The vertical blend is done once per row for each chroma site and leaves
                // quarters; the horizontal one below multiplies by four quarters again, giving
                // sixteenths.
                cb4[i] = c0[2 * i] * (4 - r.w) + c1[2 * i] * r.w;
                cr4[i] = c0[2 * i + 1] * (4 - r.w) + c1[2 * i + 1] * r.w;
            }
            // `sy` and rect.x() place the output row within the full picture, while `row` counts
            // from the top of the clipped rect.
            const std::uint8_t* luma = y.data() + static_cast<std::size_t>(sy) * width + rect.x();
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < rect.width(); ++x) {
                const Tap& c = columns[x];
                const std::int32_t cb = cb4[c.i0] * (4 - c.w) + cb4[c.i1] * c.w - kMid;
                const std::int32_t cr = cr4[c.i0] * (4 - c.w) + cr4[c.i1] * c.w - kMid;
                const std::int32_t l = luma255[luma[x]];
                out[x] = qRgb(channel(l + rCr * cr), channel(l + gCb * cb + gCr * cr),
                              channel(l + bCb * cb));
            }
        }
    });
    return image;
}

} // namespace velmo
