#pragma once

// Art of intro and end cards and text screens. Holds the light-or-dark test that frame art uses
// to pick its palette; the card drawing itself joins it with the cards layer.

#include <QImage>

namespace velmo {

class CardArt {
public:
    // True when the picture's average Rec. 709 luminance, taken over an 8 × 8 reduction on the
    // 0..255 scale, is above 150. A null picture is not light.
    static bool isLight(const QImage& image);
};

} // namespace velmo
