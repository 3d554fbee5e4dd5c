#pragma once

#include "model/section_look.h"
#include "model/style.h"

namespace velmo {

// Copies the fields a section look shares with a style, either way round (same names, same
// meaning in both).
template <class From, class To> void copyLookFields(const From& from, To& to) {
    to.background = from.background;
    to.color = from.color;
    to.imagePath = from.imagePath;
    to.padding = from.padding;
    to.radius = from.radius;
    to.shadow = from.shadow;
    to.frame = from.frame;
    to.frameTheme = from.frameTheme;
    to.tone = from.tone;
    to.flow = from.flow;
}

} // namespace velmo
