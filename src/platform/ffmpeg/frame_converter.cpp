/*
 * Converts decoded frames with swscale along two paths. FrameConverter scales to BGRA in the
 * stored orientation, premultiplies where the source has alpha, and turns the result last;
 * PlanesConverter stays in planar 4:2:0 and only scales. Both keep their scaler between calls and
 * rebuild it when the properties it was made for change, so a run of like frames pays for the
 * setup once. premultiply and unpremultiply work on bare pixel rows and need no converter.
 */
#include "platform/ffmpeg/frame_converter.h"

#include "model/velmo_error.h"
#include "platform/media/pixel_memory.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmo::ffmpeg {
namespace {

// Picks swscale's matrix for a frame's colour tag. Tags without a case of their own, the
// unspecified one among them, get BT.709.
int swsColorSpace(AVColorSpace space) {
    switch (space) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
        return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    default:
        return SWS_CS_ITU709;
    }
}

// The YUVJ formats mean full range by themselves, whatever color_range says. For other formats an
// unspecified range counts as limited.
bool fullRange(const AVFrame* f) {
    switch (AVPixelFormat(f->format)) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
        return true;
    default:
        return f->color_range == AVCOL_RANGE_JPEG;
    }
}

bool hasAlpha(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

bool isRgb(int format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(format));
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

} // namespace

// Adding 127 before dividing by 255 rounds to the nearest value: colour 200 at alpha 128 gives
// (25600 + 127) / 255 = 100. Alpha itself is left as it is, and opaque pixels are skipped because
// they wouldn't change.
void premultiply(std::uint8_t* data, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = data + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            unsigned a = p[3];
            if (a == 255) continue;
            for (int c = 0; c < 3; ++c)
                p[c] = std::uint8_t((p[c] * a + 127) / 255);
        }
    }
}

// Adding half of alpha rounds the division, but what premultiplying rounded away doesn't come
// back: 200 at alpha 128 was stored as 100 and returns as (25500 + 64) / 128 = 199. Fully
// transparent pixels become all zeros, which also avoids dividing by zero. The cap at 255 is for
// colour above its alpha: 130 at alpha 128 would give 259, which doesn't fit a byte.
void unpremultiply(const BgraView& src, std::uint8_t* dst, int dstStride) {
    for (int y = 0; y < src.height; ++y) {
        const std::uint8_t* s = src.row(y);
        std::uint8_t* d = dst + std::ptrdiff_t(y) * dstStride;
        for (int x = 0; x < src.width; ++x, s += 4, d += 4) {
            unsigned a = s[3];
            if (a == 255) {
                std::memcpy(d, s, 4);
            } else if (a == 0) {
                d[0] = d[1] = d[2] = d[3] = 0;
            } else {
                for (int c = 0; c < 3; ++c)
                    d[c] = std::uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a));
                d[3] = std::uint8_t(a);
            }
        }
    }
}

bool PlanesConverter::takes(const AVFrame* f) {
    const auto format = AVPixelFormat(f->format);
    return (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_NV12) && !fullRange(f) &&
           (f->colorspace == AVCOL_SPC_BT709 || f->colorspace == AVCOL_SPC_UNSPECIFIED) &&
           f->width > 0 && f->height > 0;
}

PlanarPicture PlanesConverter::convert(const AVFrame* f, int width, int height) {
    if (!takes(f) || width <= 0 || height <= 0 || width % 2)
        throw VelmoError("The video's picture format can't be converted.");
    // The member sizes describe the scaler in sws_. If making a new one fails they keep their old
    // values, but sws_ is then empty, so the next call tries again.
    if (!sws_ || f->width != srcW_ || f->height != srcH_ || f->format != srcFormat_ ||
        width != dstW_ || height != dstH_) {
        const bool reduced = width != f->width || height != f->height;
        sws_.reset(sws_getContext(f->width, f->height, AVPixelFormat(f->format), width, height,
                                  AV_PIX_FMT_YUV420P, reduced ? SWS_AREA : SWS_BILINEAR, nullptr,
                                  nullptr, nullptr));
        if (!sws_) throw VelmoError("The video's picture format can't be converted.");
        srcW_ = f->width;
        srcH_ = f->height;
        srcFormat_ = f->format;
        dstW_ = width;
        dstH_ = height;
    }
    // Rows on 64-byte boundaries, as the scaler's vector code likes; recycled memory, since one
    // picture is made for every frame.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    // Rounds up to a multiple of 64: a width of 1918 gives a luma stride of 1920, and its 959
    // chroma samples a stride of 960. Height may be odd, so ch is rounded up to cover the last
    // luma row.
    const int lumaStride = (width + 63) & ~63, chromaStride = (cw + 63) & ~63;
    const std::size_t lumaBytes = std::size_t(lumaStride) * std::size_t(height);
    const std::size_t chromaBytes = std::size_t(chromaStride) * std::size_t(ch);
    auto memory = pixelMemory(lumaBytes + 2 * chromaBytes + 64);
    PlanarPicture p;
    p.width = width;
    p.height = height;
    std::uint8_t* planes[4] = {memory.get(), memory.get() + lumaBytes,
                               memory.get() + lumaBytes + chromaBytes, nullptr};
    int strides[4] = {lumaStride, chromaStride, chromaStride, 0};
    if (sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides) <= 0)
        throw VelmoError("The video's picture couldn't be converted.");
    for (int i = 0; i < 3; ++i) {
        p.planes[i] = planes[i];
        p.strides[i] = strides[i];
    }
    // The plane pointers lead into this block, so the picture has to hold it for as long as they
    // are used.
    p.keep = std::move(memory);
    return p;
}

// Limits apply to the upright picture, so the sides are swapped before fitting and swapped back
// after. Stored 1920 × 1080 turned by 90 with a 1280 × 720 maximum is 1080 × 1920 upright; the
// height sets the scale to 0.375, giving 405 × 720, returned as 720 × 405. Pictures are never
// enlarged, a limit of 0 means none, and each side keeps at least one pixel.
void FrameConverter::scaledSize(int width, int height, int& outW, int& outH) const {
    bool turned = rotation_ % 180 == 90;
    double w = turned ? height : width;
    double h = turned ? width : height;
    double scale = 1;
    if (maxSize_.width > 0 && w > maxSize_.width) scale = std::min(scale, maxSize_.width / w);
    if (maxSize_.height > 0 && h > maxSize_.height) scale = std::min(scale, maxSize_.height / h);
    int dw = std::max(1, int(std::lround(w * scale)));
    int dh = std::max(1, int(std::lround(h * scale)));
    outW = turned ? dh : dw;
    outH = turned ? dw : dh;
}

Size FrameConverter::outputSize(int width, int height) const {
    int w = 0, h = 0;
    scaledSize(width, height, w, h);
    return rotation_ % 180 == 90 ? Size{double(h), double(w)} : Size{double(w), double(h)};
}

ImageBuffer FrameConverter::convert(const AVFrame* f) {
    if (f->width <= 0 || f->height <= 0) throw VelmoError("The video has a picture without size.");
    int space = swsColorSpace(f->colorspace);
    int range = fullRange(f) ? 1 : 0;
    // Space and range belong to the key because the matrix is set only when the scaler is built. A
    // stream that changes its colour tags midway would otherwise keep the old conversion.
    if (!sws_ || f->width != srcW_ || f->height != srcH_ || f->format != srcFormat_ ||
        space != srcSpace_ || range != srcRange_) {
        scaledSize(f->width, f->height, dstW_, dstH_);
        const bool fine =
            reduction_ == Reduction::fine && (dstW_ != f->width || dstH_ != f->height);
        const int flags = fine ? SWS_AREA : SWS_BILINEAR;
        sws_.reset(sws_getContext(f->width, f->height, AVPixelFormat(f->format), dstW_, dstH_,
                                  AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr));
        if (!sws_) throw VelmoError("The video's picture format can't be converted.");
        // RGB sources have no YUV matrix to undo, so they keep swscale's defaults.
        if (!isRgb(f->format)) {
            // Set the matrix explicitly: swscale's default is BT.601.
            const int* coeffs = sws_getCoefficients(space);
            sws_setColorspaceDetails(sws_.get(), coeffs, range, sws_getCoefficients(SWS_CS_DEFAULT),
                                     1, 0, 1 << 16, 1 << 16);
        }
        srcW_ = f->width;
        srcH_ = f->height;
        srcFormat_ = f->format;
        srcSpace_ = space;
        srcRange_ = range;
    }
    bool alpha = hasAlpha(f->format);
    ImageBuffer scaled = ImageBuffer::make(dstW_, dstH_, [&](std::uint8_t* data, int stride) {
        uint8_t* planes[4] = {data, nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        if (sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides) <= 0)
            throw VelmoError("The video's picture couldn't be converted.");
        // Without alpha in the source swscale writes opaque alpha itself.
        if (alpha) premultiply(data, dstW_, dstH_, stride);
    });
    if (rotation_ == 0) return scaled;
    const int sw = scaled.width(), sh = scaled.height();
    const bool turned = rotation_ % 180 == 90;
    const int rot = rotation_;
    // Walks the output and fetches each pixel from where it was stored, moving its four bytes
    // whole. With 90, a stored 3 × 2 picture becomes 2 × 3: output (0, 0) reads stored (0, 1), the
    // bottom left, and output (1, 0) reads stored (0, 0), which is a clockwise turn. The last
    // branch turns the other way: output (0, 0) reads stored (2, 0), the top right.
    return ImageBuffer::make(
        turned ? sh : sw, turned ? sw : sh, [&](std::uint8_t* data, int stride) {
            const int dw = turned ? sh : sw, dh = turned ? sw : sh;
            for (int y = 0; y < dh; ++y) {
                auto* d = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
                for (int x = 0; x < dw; ++x) {
                    int sx = 0, sy = 0;
                    if (rot == 90) {
                        sx = y;
                        sy = sh - 1 - x;
                    } else if (rot == 180) {
                        sx = sw - 1 - x;
                        sy = sh - 1 - y;
                    } else {
                        sx = sw - 1 - y;
                        sy = x;
                    }
                    std::memcpy(&d[x], scaled.view().row(sy) + 4 * sx, 4);
                }
            }
        });
}

} // namespace velmo::ffmpeg
