#pragma once

// Axis-aligned bilinear scaling of a picture straight into the frame, split across the
// context's threads: the bulk of every frame's screen.

#include <QImage>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <utility>

namespace velmo {

// A darkening towards the corners of a rectangle: none inside `inner` of the centre, rising
// linearly to black at `alpha` at `outer` and beyond.
struct EdgeShade {
    QPointF centre;
    double inner = 0;
    double outer = 0;
    double alpha = 0;

    // The black opacity at a point.
    double at(double x, double y) const;
    // What darkening leaves of a colour at the pixels [x0, x0 + count) of row y, in 1/256 (256:
    // untouched).
    void keepRow(int y, int x0, int count, std::uint16_t* keep) const;
    // The pixels of that stretch of row y well inside the clear middle: [first, last).
    std::pair<int, int> clearSpan(int y, int x0, int count) const;
};

// Bytes a and b mixed, b weighing w / 256 (0..256): `count` bytes into `out`.
void mixRowBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t w, std::uint8_t* out,
                 int count);

// Draws src over the pixels `area` of dst (premultiplied ARGB32), where a source pixel
// position p lands at p × scale + offset. Samples bilinearly with the source's edges repeated;
// opaque pixels are copied, others composited over. The shade, if any, darkens the result.
// True when every pixel drawn was opaque.
bool blitScaled(QImage& dst, const QImage& src, QPointF scale, QPointF offset, QRect area,
                const std::optional<EdgeShade>& shade);

// The same sampling over the pixels `area` of dst, each drawn with the weight of `coverage`
// (Alpha8, its pixel (0, 0) on dst's pixel `coverageAt`): the antialiased edge of a shape filled
// with the picture. Pixels outside the coverage are left alone. Runs on the calling thread.
void blitScaledCovered(QImage& dst, const QImage& src, QPointF scale, QPointF offset, QRect area,
                       const QImage& coverage, QPoint coverageAt);

// src stretched over `placed` (in dst's pixels), drawn over the pixels `area` of dst with the
// same sampling; a pixel the placed rectangle covers in part is weighted by that part.
void blitStretched(QImage& dst, const QImage& src, const QRectF& placed, QRect area);

} // namespace velmo
