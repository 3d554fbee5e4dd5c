#pragma once

// Art of intro and end cards and text screens: a title and a subtitle, optionally under the
// take's logo, set on the take's background. Also the light-or-dark test that frame art uses to
// pick its palette. Stateless; any thread with a QGuiApplication (text).

#include "model/style.h"
#include "model/timeline_items.h"

#include <QImage>
#include <QSizeF>
#include <optional>
#include <string>

namespace velmo {

class CardArt {
public:
    // True when the picture's average Rec. 709 luminance, taken over an 8 × 8 reduction on the
    // 0..255 scale, is above 150. A null picture is not light.
    static bool isLight(const QImage& image);

    // The card at `size` pixels (whole pixels): none when the background cannot be drawn.
    static std::optional<QImage> image(const std::string& title, const std::string& subtitle,
                                       const Style& style, QSizeF size, TextScreen::Layout layout);
};

} // namespace velmo
