#pragma once

// The wallpaper behind the captured screen: one of twelve built-in presets (a base colour, a
// few soft colour blobs and a fine grain), the style's solid colour, or a user picture filled
// over the frame and optionally blurred. A preset can drift with time when the style's flow is
// above 0. Pure; any thread.

#include "model/style.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

class Backgrounds {
public:
    struct Blob {
        double x;        // centre, fraction of the width from the left
        double y;        // centre, fraction of the height from the top
        double radius;   // fraction of the longer side
        uint32_t colour; // 0xRRGGBB
    };
    struct Preset {
        std::string_view id;
        std::string_view name;
        uint32_t base; // 0xRRGGBB
        std::vector<Blob> blobs;
    };

    static const std::vector<Preset>& presets();
    // The preset with this id; the first ("aurora") when none has it.
    static const Preset& preset(std::string_view id);
    // The preset with this id, or none.
    static const Preset* find(std::string_view id);

    // The identity of a style's background for cache keys: equal keys draw the same static
    // background at the same size.
    static std::string key(const Style& style);

    // The static background at a size in pixels (truncated), premultiplied ARGB32 in sRGB; none
    // when a side is not finite or below 1.
    static std::optional<QImage> image(const Style& style, QSizeF size);

    // The drifting preset at time t, or none when the style does not drift (flow 0 or less, or
    // a background that is not a preset).
    static std::optional<QImage> live(const Style& style, QSizeF size, double t);

    // A 0xRRGGBB colour, opaque or (for the end of a fade) fully transparent.
    static QColor colour(uint32_t rgb, double alpha = 1);

    // Draws the grain tiles over the image: a 128 × 128 tile of noise that depends only on
    // `seed`, each pixel a grey of brightness v/255 at opacity 14/255, repeated without
    // resampling.
    static void grain(QImage& image, std::string_view seed);
};

} // namespace velmo
