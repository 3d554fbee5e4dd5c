#pragma once

// The part of a look that a timed style section puts in force; the fields mean what the fields
// of the same names in Style mean. Read strictly, except inside its Tone.

#include "model/json_fields.h"
#include "model/same_value.h"
#include "model/style_parts.h"
#include "model/tone.h"

#include <optional>
#include <string>

namespace velmo {

struct SectionLook {
    std::string background;
    RGB color;
    std::optional<std::string> imagePath;
    double padding = 0;
    double radius = 0;
    double shadow = 0;
    ScreenFrame frame = ScreenFrame::none;
    FrameTheme frameTheme = FrameTheme::automatic;
    Tone tone;
    double flow = 0;

    static constexpr auto fields() {
        return std::tuple{json::field("background", &SectionLook::background),
                          json::field("color", &SectionLook::color),
                          json::field("imagePath", &SectionLook::imagePath),
                          json::field("padding", &SectionLook::padding),
                          json::field("radius", &SectionLook::radius),
                          json::field("shadow", &SectionLook::shadow),
                          json::field("frame", &SectionLook::frame),
                          json::field("frameTheme", &SectionLook::frameTheme),
                          json::field("tone", &SectionLook::tone),
                          json::field("flow", &SectionLook::flow)};
    }
    static SectionLook fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const SectionLook& o) const { return sameFields(*this, o); }
};

} // namespace velmo
