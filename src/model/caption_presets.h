#pragma once

// The ready-made caption looks: each changes only some fields of a caption style. Pure.

#include "model/caption_types.h"

#include <array>
#include <string>

namespace velmo {

struct CaptionPreset {
    const char* name;
    void (*apply)(CaptionStyle&);

    // Classic, Clean, Punchy, Block, Reveal.
    static const std::array<CaptionPreset, 5>& all();
};

} // namespace velmo
