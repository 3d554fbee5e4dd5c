#pragma once

// Per-pixel kernels of the grade and of the screen scaling, on premultiplied ARGB32 images.
// Each runs across the context's threads; the output does not depend on the thread count.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <vector>

namespace velmo {

// Trilinear look-ups in a colour cube of n × n × n entries (red fastest, then green, then blue;
// four floats each, alpha ignored), on the colour without its alpha, so partly transparent
// pixels keep their hue. The cube must outlive the lookup. Any thread.
class ColorCubeLookup {
public:
    ColorCubeLookup(const std::vector<float>& cube, int n);
    // One premultiplied ARGB32 pixel.
    std::uint32_t at(std::uint32_t px) const;
    // `count` pixels of `in` into `out` (which may be `in`), each colour worked out once: a
    // screen holds few distinct colours, so most pixels find theirs among those already seen.
    // `memo` is the caller's, one per thread.
    void row(const std::uint32_t* in, std::uint32_t* out, int count,
             std::vector<std::uint32_t>& memo) const;

private:
    static constexpr int kMemoBits = 12, kMemo = 1 << kMemoBits;

    const float* data_;
    int sg_, sb_;
    std::array<int, 256> cell_{};
    std::array<float, 256> frac_{};
};

// Looks every colour of `region` up in a colour cube of n × n × n entries (red fastest, then
// green, then blue; four floats each, alpha ignored), interpolating trilinearly. Works on the
// colour without its alpha, so partly transparent pixels keep their hue.
void applyColorCube(QImage& image, const std::vector<float>& cube, int n, QRect region);
// The same look-up from `region` of src into dst, its top-left pixel at `at`: a graded copy in
// one pass. Both premultiplied ARGB32.
void colorCubeInto(const QImage& src, QRect region, QImage& dst, QPoint at,
                   const std::vector<float>& cube, int n);

// Soft-light film grain: a grey noise of opacity 0.5 × amount over every pixel. The noise is a
// fixed function of the pixel's position plus `shift`; `origin` is where the image's top-left
// pixel sits in the picture the noise belongs to, so a cut-out gets the same grain.
void applyGrain(QImage& image, double amount, QPoint shift, QPoint origin);

// The noise byte (0..255) at a position: uniformly spread and the same on every run.
unsigned char noiseAt(int x, int y);

// Unsharp mask on luminance: every channel moves by sharpness × (Y − blurred Y), with the blur's
// sigma = radius.
void sharpenLuminance(QImage& image, double sharpness, double radius);

// The soft-light blend of a backdrop channel b with a source channel s, both 0..1.
double softLight(double b, double s);

} // namespace velmo
