#pragma once

// The look of one take. Read leniently: every key that is missing or unreadable takes its
// default, and a nested lenient part keeps each of its own readable keys.

#include "model/aspect.h"
#include "model/caption_types.h"
#include "model/json_fields.h"
#include "model/same_value.h"
#include "model/style_parts.h"
#include "model/tone.h"

#include <optional>
#include <string>

namespace velmo {

struct Style {
    std::string background = "aurora";    // what fills the frame: "solid", "image" or a preset id
    RGB color{0.106, 0.106, 0.133};       // the "solid" background
    std::optional<std::string> imagePath; // picture of the "image" background
    double padding = 0.07;
    double radius = 14;
    double shadow = 0.6;
    Insets crop; // share of the captured frame cut away at each edge
    Aspect aspect = Aspect::wide;
    CamStyle cam;
    bool ripples = true;
    CursorStyle cursor;
    CaptionStyle captions;
    std::optional<LogoStyle> logo;
    std::optional<Card> outro;                        // the end card
    CardTransition transition = CardTransition::fade; // how the cards come and go
    bool smoothCuts = false;
    CutStyle cutStyle = CutStyle::dip;
    double cutLength = 0.25; // seconds
    Tone tone;
    bool showKeys = true;
    KeyStyle keys;
    ScreenFrame frame = ScreenFrame::none;
    FrameTheme frameTheme = FrameTheme::automatic;
    bool continuousCorners = true;
    RGB rippleColor{1, 1, 1};
    double rippleSize = 1.0;
    double flow = 0; // drift of a preset background
    std::string frameTitle;
    double border = 0;
    RGB borderColor{1, 1, 1};
    double borderOpacity = 0.35;
    double motionBlur = 0.5;
    double backgroundBlur = 0;

    static constexpr auto fields() {
        return std::tuple{json::field("background", &Style::background),
                          json::field("color", &Style::color),
                          json::field("imagePath", &Style::imagePath),
                          json::field("padding", &Style::padding),
                          json::field("radius", &Style::radius),
                          json::field("shadow", &Style::shadow),
                          json::field("crop", &Style::crop),
                          json::field("aspect", &Style::aspect),
                          json::field("cam", &Style::cam),
                          json::field("ripples", &Style::ripples),
                          json::field("cursor", &Style::cursor),
                          json::field("captions", &Style::captions),
                          json::field("logo", &Style::logo),
                          json::field("outro", &Style::outro),
                          json::field("transition", &Style::transition),
                          json::field("smoothCuts", &Style::smoothCuts),
                          json::field("cutStyle", &Style::cutStyle),
                          json::field("cutLength", &Style::cutLength),
                          json::field("tone", &Style::tone),
                          json::field("showKeys", &Style::showKeys),
                          json::field("keys", &Style::keys),
                          json::field("frame", &Style::frame),
                          json::field("frameTheme", &Style::frameTheme),
                          json::field("continuousCorners", &Style::continuousCorners),
                          json::field("rippleColor", &Style::rippleColor),
                          json::field("rippleSize", &Style::rippleSize),
                          json::field("flow", &Style::flow),
                          json::field("frameTitle", &Style::frameTitle),
                          json::field("border", &Style::border),
                          json::field("borderColor", &Style::borderColor),
                          json::field("borderOpacity", &Style::borderOpacity),
                          json::field("motionBlur", &Style::motionBlur),
                          json::field("backgroundBlur", &Style::backgroundBlur)};
    }
    // Also settles the cut style of older documents, which stored a boolean "cutBlack".
    static Style fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Style& o) const { return sameFields(*this, o); }
};

} // namespace velmo
