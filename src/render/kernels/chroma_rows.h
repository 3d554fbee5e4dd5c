#pragma once

// Chroma made the way the encoder's own conversion of a picture makes it, for frames drawn
// straight into an encoder's 8-bit 4:2:0 planes.

#include "render/kernels/planar_kernels.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <vector>

namespace velmo {

// The colour of every row at half width, before rows are paired: each sample is the chroma of
// two neighbouring pixels' mean colour, in 1/64 steps. This is what the encoder's own
// conversion of a picture holds between its two passes, so chroma made from it (rowsToChroma)
// matches an export drawn through pictures.
struct ChromaRows {
    std::uint16_t* data[2] = {}; // Cb, then Cr
    int stride = 0;              // samples from one row to the next
    int width = 0;               // samples per row: half the picture's width, rounded up
    int height = 0;              // rows: the picture's height
};
constexpr int kRowChromaOne = 64; // one chroma level in a ChromaRows sample

// The pixels `area` of a premultiplied ARGB32 picture (colour over black) into the luma plane
// of `luma` and into `rows` from `at`. The area's left edge and `at.x()` are even.
void bgraToRows(const QImage& image, QRect area, const Planes& luma, const ChromaRows& rows,
                QPoint at);

// The chroma rows [first, last) of `out` from `rows`, as the encoder pairs rows: each sample
// mixes the four rows around its own two, 1:3:3:1 (the picture's edge rows repeated).
void rowsToChroma(const ChromaRows& rows, const Planes& out, int first, int last);

// The pixels `area` of the luma plane and the rows into an opaque ARGB32 picture from `at`.
void rowsToBgra(const PlanesView& luma, const ChromaRows& rows, QRect area, QImage& out, QPoint at);

// A whole premultiplied ARGB32 picture into `out`, chroma as the encoder makes it. `memory`
// holds the rows between the passes.
void encoderPlanes(const QImage& image, const Planes& out, std::vector<std::uint16_t>& memory);

} // namespace velmo
