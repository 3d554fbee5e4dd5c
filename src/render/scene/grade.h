#pragma once

// Colour grading of a take's tone: the colour operations baked into a 24³ lookup cube, and the
// film grain that changes 24 times a second.

#include "model/tone.h"

#include <QImage>
#include <QPoint>
#include <vector>

namespace velmo {

class Grade {
public:
    static constexpr int kCubeSize = 24;

    // The cube: 24³ entries of (red, green, blue, 1) as floats, red index fastest, then green,
    // then blue. Everything but vignette and grain.
    static std::vector<float> cube(const Tone& tone);

    // The tone with vignette and grain set to 0: what the cube depends on.
    static Tone colourPart(const Tone& tone);
    // True when the colour part is exactly the neutral tone, so no cube is needed.
    static bool needsCube(const Tone& tone);

    // Where the noise of the grain frame at time t is taken from: n = whole part of t × 24,
    // o = (n × 131) mod 997 (sign of n), shifted by (o, 0.61 o).
    static QPointF grainShift(double t);

    // Adds the grain of time t with this amount to `image`, whose top-left pixel sits at
    // `origin` of the picture being graded.
    static void grain(QImage& image, double amount, double t, QPoint origin = {});
};

} // namespace velmo
