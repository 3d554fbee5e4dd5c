#pragma once

// Gaussian blur of any radius at a fixed cost per pixel: three box passes in each direction
// whose widths approximate the Gaussian of the given sigma.

#include <QImage>
#include <array>

namespace velmo {

// What lies beyond the image's edge: its edge pixels repeated, or nothing.
enum class BlurEdge { clamp, transparent };

// Blurs in place. Takes premultiplied ARGB32 (other colour formats are converted first) or
// Grayscale8. Sigma at or below 0.2 leaves the image alone.
void gaussianBlur(QImage& image, double sigma, BlurEdge edge);

// Box widths (odd) of the three passes whose sum of variances matches sigma².
std::array<int, 3> boxWidths(double sigma);

} // namespace velmo
