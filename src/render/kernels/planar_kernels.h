#pragma once

// Kernels on 8-bit 4:2:0 pictures in Rec. 709 limited range (luma 16..235), the form H.264 and
// HEVC encoders take: an export frame drawn in it needs no conversion on its way to the encoder.
// Chroma samples sit at the centre of their 2 × 2 luma pixels.

#include "render/kernels/pixel_math.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

namespace velmo {

class ColorCubeLookup;

// Three planes: luma, then Cb and Cr at half the size each way (rounded up).
struct Planes {
    std::uint8_t* data[3] = {};
    int stride[3] = {};
    int width = 0;
    int height = 0;
};

struct PlanesView {
    const std::uint8_t* data[3] = {};
    int stride[3] = {};
    int width = 0;
    int height = 0;

    PlanesView() = default;
    PlanesView(const Planes& p);
};

// The pixels `area` of a premultiplied ARGB32 picture (colour over black) into `out` from
// `at`. The area and `at` lie on even pixels; each chroma sample is that of the 2 × 2 pixels'
// mean colour.
void bgraToPlanes(const QImage& image, QRect area, const Planes& out, QPoint at);

// The pixels `area` of the planes (on even pixels) into an opaque ARGB32 picture from `at`,
// each chroma sample over its 2 × 2 pixels.
void planesToBgra(const PlanesView& planes, QRect area, QImage& out, QPoint at);

// One picture's luma and colour for one pixel, and back: the conversions of the two above.
struct Yuv {
    int y, cb, cr;
};
Yuv yuvOf(std::uint32_t argb);
std::uint32_t argbOf(Yuv yuv);

// Bilinear samples of one plane at output pixels, where a plane pixel position p lands at
// p × scale + offset (edges repeated), as blitScaled() samples a picture: the two plane rows
// of an output row mixed first, then each output pixel from two neighbours.
class PlaneSampler {
public:
    // Samples for the output columns [x0, x0 + width) and rows [y0, y0 + height).
    PlaneSampler(const std::uint8_t* data, int stride, int planeWidth, int planeHeight,
                 double scaleX, double scaleY, double offsetX, double offsetY, QRect area);
    // Output row y (absolute), columns [x, x + count) of the area, into `out`. `scratch` is the
    // caller's, one per thread.
    void row(int y, int x, int count, std::uint8_t* out, std::vector<std::uint8_t>& scratch) const;

private:
    using Tap = pixel::Tap;

    const std::uint8_t* data_;
    int stride_;
    QRect area_;
    std::vector<Tap> xs_, ys_;
    int first_ = 0, last_ = 0; // the plane columns the taps reach
    // Per output column: how many columns from it on read neighbouring plane columns one step
    // further each, as a screen drawn at about its own size does (sampled 8 at a time), and
    // each column's weight as a 16-bit lane.
    std::vector<int> steps_;
    std::vector<std::uint16_t> weights_;
};

// Every pixel of `in` graded through a colour cube into `out` (same size): each pixel's colour
// from its luma and its 2 × 2 pixels' chroma, looked up, and the chroma of the four graded
// colours averaged again. Colours already looked up are remembered.
void gradePlanes(const PlanesView& in, const Planes& out, const ColorCubeLookup& cube);

} // namespace velmo
