#pragma once

// What the edit's timed changes put in force at one source moment; the operations themselves
// are members of Edit (camera layout, style in force, style pair, cut dip) and live in
// timed_looks.cpp.

#include "model/style.h"

#include <optional>

namespace velmo {

struct CameraLayout {
    CamStyle::Layout to = CamStyle::Layout::bubble; // the layout in force
    double mix = 0; // how far the picture has moved from the style's layout to `to`
    bool operator==(const CameraLayout&) const = default;
};

// Two styles to cross-fade near a style-section boundary.
struct StylePair {
    Style from;
    std::optional<Style> to;
    double mix = 0; // the share of `to`
};

} // namespace velmo
