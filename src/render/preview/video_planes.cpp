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
    p.fromYCC = {ys, ys, ys, 0, -0.1873f * cs, 1.8556f * cs, 1.5748f * cs, -0.4681f * cs, 0};
    p.offset = {full ? 0.0f : 16.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f};
    return p;
}

bool VideoPlanes::valid() const {
    if (width <= 0 || height <= 0 || !planar()) return false;
    return y.size() >= static_cast<std::size_t>(width) * height &&
           cbcr.size() >= static_cast<std::size_t>(chromaWidth()) * chromaHeight() * 2;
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
    std::vector<double> cb(p.cbcr.size() / 2), cr(p.cbcr.size() / 2), n(p.cbcr.size() / 2);
    for (int row = 0; row < p.height; ++row) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        for (int x = 0; x < p.width; ++x) {
            const double r = qRed(line[x]) / 255.0, g = qGreen(line[x]) / 255.0,
                         b = qBlue(line[x]) / 255.0;
            const double luma = kR * r + kG * g + kB * b;
            p.y[static_cast<std::size_t>(row) * p.width + x] = byte(yo + ys * luma);
            const std::size_t c = static_cast<std::size_t>(row / 2) * p.chromaWidth() + x / 2;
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
    rect = rect.intersected(QRect(0, 0, width, height));
    QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(RenderContext::colorSpace());
    if (rect.isEmpty() || !valid()) {
        image.fill(Qt::black);
        return image;
    }
    const YccPaint paint = YccPaint::of(format);
    const auto& m = paint.fromYCC;
    const int cw = chromaWidth(), ch = chromaHeight();
    // Chroma sites sit at the centre of each 2 × 2 block: luma pixel x lies at (x + 0.5) / 2 − 0.5.
    struct Tap {
        int i0, i1;
        float w;
    };
    const auto tap = [](int x, int n) {
        const float at = std::clamp((x + 0.5f) / 2 - 0.5f, 0.0f, float(n - 1));
        const int i0 = static_cast<int>(at);
        return Tap{i0, std::min(i0 + 1, n - 1), at - float(i0)};
    };
    std::vector<Tap> columns(rect.width());
    for (int x = 0; x < rect.width(); ++x)
        columns[x] = tap(rect.x() + x, cw);
    image.bits(); // detach once, before the threads write
    RenderContext::shared().forRanges(rect.height(), [&](int begin, int end) {
        for (int row = begin; row < end; ++row) {
            const int sy = rect.y() + row;
            const Tap r = tap(sy, ch);
            const std::uint8_t* c0 = cbcr.data() + static_cast<std::size_t>(r.i0) * cw * 2;
            const std::uint8_t* c1 = cbcr.data() + static_cast<std::size_t>(r.i1) * cw * 2;
            const std::uint8_t* luma = y.data() + static_cast<std::size_t>(sy) * width + rect.x();
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < rect.width(); ++x) {
                const Tap& c = columns[x];
                float chroma[2];
                for (int k = 0; k < 2; ++k) {
                    const float top =
                        c0[2 * c.i0 + k] + (c0[2 * c.i1 + k] - c0[2 * c.i0 + k]) * c.w;
                    const float bottom =
                        c1[2 * c.i0 + k] + (c1[2 * c.i1 + k] - c1[2 * c.i0 + k]) * c.w;
                    chroma[k] = (top + (bottom - top) * r.w) / 255.0f;
                }
                const float yy = luma[x] / 255.0f - paint.offset[0];
                const float cb = chroma[0] - paint.offset[1], cr = chroma[1] - paint.offset[2];
                const auto channel = [](float v) {
                    return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
                };
                out[x] = qRgb(channel(m[0] * yy + m[3] * cb + m[6] * cr),
                              channel(m[1] * yy + m[4] * cb + m[7] * cr),
                              channel(m[2] * yy + m[5] * cb + m[8] * cr));
            }
        }
    });
    return image;
}

} // namespace velmo
