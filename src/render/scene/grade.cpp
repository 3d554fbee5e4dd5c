/*
 * Bakes a tone's colour operations into a lookup cube and adds film grain to an image as a
 * separate step. The cube depends on the tone alone, the grain on time and pixel position as well.
 * Within cube() each step takes the unclamped result of the one before, so their order matters.
 */
#include "render/scene/grade.h"

#include "render/kernels/pixel_kernels.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {
double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}
} // namespace

Tone Grade::colourPart(const Tone& tone) {
    Tone t = tone;
    t.vignette = 0;
    t.grain = 0;
    return t;
}

bool Grade::needsCube(const Tone& tone) {
    return !(colourPart(tone) == Tone{});
}

std::vector<float> Grade::cube(const Tone& tone) {
    const double gr = 1 + 0.12 * tone.temperature + 0.05 * tone.tint;
    const double gg = 1 - 0.08 * tone.tint;
    const double gb = 1 - 0.14 * tone.temperature + 0.05 * tone.tint;
    const double lift = 0.11 * tone.fade;
    // With a fade of 1, black ends at 0.11 and white at 0.11 + 0.80 = 0.91.
    const double scale = 1 - 0.09 * tone.fade - 0.11 * tone.fade;
    const double mix = clamp01(tone.intensity);
    const int n = kCubeSize;
    std::vector<float> out(static_cast<size_t>(n) * n * n * 4);
    size_t i = 0;
    for (int bi = 0; bi < n; ++bi)
        for (int gi = 0; gi < n; ++gi)
            for (int ri = 0; ri < n; ++ri) {
                const double x0[3] = {ri / double(n - 1), gi / double(n - 1), bi / double(n - 1)};
                double c[3] = {x0[0], x0[1], x0[2]};
                // Works in roughly linear light, where one unit of exposure doubles the value: 0.5
                // becomes 0.5 × 2^(1/2.2) = 0.685.
                if (tone.exposure != 0)
                    for (double& x : c)
                        x = std::pow(std::pow(x, 2.2) * std::exp2(tone.exposure), 1 / 2.2);
                const double gains[3] = {gr, gg, gb};
                for (int k = 0; k < 3; ++k)
                    c[k] = tone.contrast * (tone.brightness + gains[k] * c[k] - 0.5) + 0.5;
                const double y =
                    0.2126 * clamp01(c[0]) + 0.7152 * clamp01(c[1]) + 0.0722 * clamp01(c[2]);
                for (double& x : c)
                    x = y + tone.saturation * (x - y);
                if (tone.split != 0) {
                    // The shadow weight ws is 0 at black and from y = 0.6 up; the highlight weight
                    // wh is 0 up to y = 0.4 and at white. Pure black and pure white therefore stay
                    // untinted.
                    const double ws = clamp01(y / 0.08) * std::pow(clamp01(1 - y / 0.6), 1.5);
                    const double wh =
                        clamp01((1 - y) * 4) * std::pow(clamp01((y - 0.4) / 0.6), 1.5);
                    c[0] += tone.split * (0.09 * wh - 0.05 * ws);
                    c[1] += tone.split * (0.015 * ws + 0.015 * wh);
                    c[2] += tone.split * (0.09 * ws - 0.07 * wh);
                }
                if (tone.fade != 0)
                    for (double& x : c)
                        x = lift + scale * x;
                // Intensity mixes the graded colour with the input, and only here are the channels
                // themselves limited to 0 to 1.
                for (int k = 0; k < 3; ++k)
                    out[i++] = static_cast<float>(clamp01(x0[k] + mix * (c[k] - x0[k])));
                out[i++] = 1.0f;
            }
    return out;
}

QPointF Grade::grainShift(double t) {
    // At t = 1, n is 24 and o is 3144 mod 997 = 153, giving (153, 93.33); grain() rounds that down
    // to (153, 93).
    const long long n = static_cast<long long>(t * 24);
    const long long o = (n * 131) % 997;
    return {static_cast<double>(o), 0.61 * static_cast<double>(o)};
}

void Grade::grain(QImage& image, double amount, double t, QPoint origin) {
    const QPointF shift = grainShift(t);
    applyGrain(
        image, amount,
        QPoint(static_cast<int>(std::floor(shift.x())), static_cast<int>(std::floor(shift.y()))),
        origin);
}

} // namespace velmo
