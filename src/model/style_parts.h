/*
 * Holds each part of a look together with its defaults, its JSON keys and its equality. The
 * readers and writers walk the fields() list of a record, so a member left out of that list is
 * neither stored nor read back. Each enumeration has an EnumTexts table that pairs its values with
 * the words a document holds. The helpers at the end sort cut styles and key places into groups
 * for the code that draws them.
 */
#pragma once

// The small records and enumerations a look is built from. CamStyle and CursorStyle read
// leniently (each key falls back to its default); the others read strictly.

#include "model/geometry.h"
#include "model/json_fields.h"
#include "model/same_value.h"
#include "model/stored_bounds.h"

#include <optional>
#include <string>

namespace velmo {

// A colour in sRGB, each component 0 to 1.
struct RGB {
    // All components at 0 make black, the default; all at 1 make white.
    double r = 0;
    double g = 0;
    double b = 0;

    // The pointers to members let one shared reader and writer serve every record. The key texts
    // are the stored form: after a change to one, documents already saved no longer match it.
    static constexpr auto fields() {
        return std::tuple{json::field("r", &RGB::r), json::field("g", &RGB::g),
                          json::field("b", &RGB::b)};
    }
    // A colour lacking one of its three keys is refused as a whole. Inside a look, which is read
    // leniently, the look's own default colour then stands in for it.
    static RGB fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const RGB&) const = default;
};

// Shares of a frame at each edge: l and r of its width, t and b of its height.
struct Insets {
    // The zeros cut nothing away. With l = 0.1 and r = 0.2, the middle 70 % of the width is left.
    double l = 0;
    double r = 0;
    double t = 0;
    double b = 0;

    static constexpr auto fields() {
        return std::tuple{json::field("l", &Insets::l), json::field("r", &Insets::r),
                          json::field("t", &Insets::t), json::field("b", &Insets::b)};
    }
    static Insets fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Insets&) const = default;
};

// Enumerations live at namespace scope so that their stored texts are known before any record
// that reads them; records name them through their own aliases (CamStyle::Layout).
enum class CamLayout { bubble, fullscreen, split, floating, hidden };
enum class CamShape { circle, rounded, square };
enum class CamCorner { tl, tr, bl, br };
enum class KeyPlace { bottomLeft, bottom, bottomRight, topLeft, top, topRight };
// A style added here also needs its text in EnumTexts and a decision in blends(), which answers
// false for a style it doesn't name.
enum class CutStyle { dip, black, white, crossfade, push, wipe, zoom };
enum class ScreenFrame { none, macOS, windows, browser, macbook };
enum class FrameTheme { automatic, light, dark }; // stored as "auto"
enum class CardTransition { fade, slide, zoom, cut };

template <> struct json::EnumTexts<CamLayout> {
    using L = CamLayout;
    // The array's length is deduced from the pairs, so leaving out an enumerator still compiles;
    // that value then has no stored text.
    static constexpr std::array items = {
        std::pair{L::bubble, "bubble"sv}, std::pair{L::fullscreen, "fullscreen"sv},
        std::pair{L::split, "split"sv}, std::pair{L::floating, "floating"sv},
        std::pair{L::hidden, "hidden"sv}};
};
template <> struct json::EnumTexts<CamShape> {
    using S = CamShape;
    static constexpr std::array items = {std::pair{S::circle, "circle"sv},
                                         std::pair{S::rounded, "rounded"sv},
                                         std::pair{S::square, "square"sv}};
};
template <> struct json::EnumTexts<CamCorner> {
    using C = CamCorner;
    static constexpr std::array items = {std::pair{C::tl, "tl"sv}, std::pair{C::tr, "tr"sv},
                                         std::pair{C::bl, "bl"sv}, std::pair{C::br, "br"sv}};
};
template <> struct json::EnumTexts<KeyPlace> {
    using P = KeyPlace;
    static constexpr std::array items = {std::pair{P::bottomLeft, "bottomLeft"sv},
                                         std::pair{P::bottom, "bottom"sv},
                                         std::pair{P::bottomRight, "bottomRight"sv},
                                         std::pair{P::topLeft, "topLeft"sv},
                                         std::pair{P::top, "top"sv},
                                         std::pair{P::topRight, "topRight"sv}};
};
template <> struct json::EnumTexts<CutStyle> {
    static constexpr std::array items = {
        std::pair{CutStyle::dip, "dip"sv},     std::pair{CutStyle::black, "black"sv},
        std::pair{CutStyle::white, "white"sv}, std::pair{CutStyle::crossfade, "crossfade"sv},
        std::pair{CutStyle::push, "push"sv},   std::pair{CutStyle::wipe, "wipe"sv},
        std::pair{CutStyle::zoom, "zoom"sv}};
};
template <> struct json::EnumTexts<ScreenFrame> {
    static constexpr std::array items = {
        std::pair{ScreenFrame::none, "none"sv}, std::pair{ScreenFrame::macOS, "macOS"sv},
        std::pair{ScreenFrame::windows, "windows"sv}, std::pair{ScreenFrame::browser, "browser"sv},
        std::pair{ScreenFrame::macbook, "macbook"sv}};
};
template <> struct json::EnumTexts<FrameTheme> {
    // The one text in these tables that differs from its enumerator: `auto` is a C++ keyword and
    // can't name one.
    static constexpr std::array items = {std::pair{FrameTheme::automatic, "auto"sv},
                                         std::pair{FrameTheme::light, "light"sv},
                                         std::pair{FrameTheme::dark, "dark"sv}};
};
template <> struct json::EnumTexts<CardTransition> {
    static constexpr std::array items = {
        std::pair{CardTransition::fade, "fade"sv}, std::pair{CardTransition::slide, "slide"sv},
        std::pair{CardTransition::zoom, "zoom"sv}, std::pair{CardTransition::cut, "cut"sv}};
};

// How the camera picture is shown. The initializers double as the values for keys a document
// lacks, so a new member needs a default that suits looks saved before it existed.
struct CamStyle {
    using Layout = CamLayout;
    using Shape = CamShape;
    using Corner = CamCorner;

    Layout layout = Layout::bubble;
    bool removeBackground = false;
    bool blurBackground = false;
    // While this is empty its key is left out of the written JSON instead of being stored as null.
    std::optional<Point> spot; // dragged position in the output frame; else the corner
    bool show = true;
    Shape shape = Shape::circle;
    double size = 0.22;
    Corner corner = Corner::br;
    bool mirror = true;
    bool dodge = true;

    static constexpr auto fields() {
        return std::tuple{json::field("layout", &CamStyle::layout),
                          json::field("removeBackground", &CamStyle::removeBackground),
                          json::field("blurBackground", &CamStyle::blurBackground),
                          json::field("spot", &CamStyle::spot),
                          json::field("show", &CamStyle::show),
                          json::field("shape", &CamStyle::shape),
                          json::field("size", &CamStyle::size),
                          json::field("corner", &CamStyle::corner),
                          json::field("mirror", &CamStyle::mirror),
                          json::field("dodge", &CamStyle::dodge)};
    }
    static CamStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CamStyle&) const = default;
};

// How the pointer is drawn. As the read is lenient, {"size": 2} gives size 2, smoothing 0.5 and
// the other members as initialized here.
struct CursorStyle {
    bool show = true;
    double size = 1.5;
    double smoothing = 0.5;
    bool hideIdle = true;
    bool invert = false;
    bool circle = false;
    bool tilt = true;

    static constexpr auto fields() {
        return std::tuple{json::field("show", &CursorStyle::show),
                          json::field("size", &CursorStyle::size),
                          json::field("smoothing", &CursorStyle::smoothing),
                          json::field("hideIdle", &CursorStyle::hideIdle),
                          json::field("invert", &CursorStyle::invert),
                          json::field("circle", &CursorStyle::circle),
                          json::field("tilt", &CursorStyle::tilt)};
    }
    static CursorStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CursorStyle&) const = default;
};

// A picture laid over the video. The read is strict and needs all four keys; in a look, a logo
// that lacks one reads as no logo, since the look's optional falls back to empty.
struct LogoStyle {
    std::string path; // absolute path of a picture kept by the saved looks
    CamStyle::Corner corner = CamStyle::Corner::br;
    // These zeros are not fallbacks for missing keys: they stand only in a logo made in code that
    // doesn't set them.
    double size = 0;
    double opacity = 0;

    static constexpr auto fields() {
        return std::tuple{
            json::field("path", &LogoStyle::path), json::field("corner", &LogoStyle::corner),
            json::field("size", &LogoStyle::size), json::field("opacity", &LogoStyle::opacity)};
    }
    static LogoStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const LogoStyle& o) const { return sameFields(*this, o); }
};

// Where and how pressed keys are shown. Although its members have defaults, the read is strict:
// {"place": "top"} is refused for lacking two keys, and the look then takes all three defaults,
// bottom, 1.0 and 1.4, not the stored place.
struct KeyStyle {
    using Place = KeyPlace;

    Place place = Place::bottom;
    double size = 1.0;
    double linger = 1.4;

    static constexpr auto fields() {
        return std::tuple{json::field("place", &KeyStyle::place),
                          json::field("size", &KeyStyle::size),
                          json::field("linger", &KeyStyle::linger)};
    }
    static KeyStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const KeyStyle&) const = default;
};

// A title or end card.
struct Card {
    std::string title;
    std::string subtitle;
    double duration = 0; // finished seconds on screen

    static constexpr auto fields() {
        return std::tuple{json::field("title", &Card::title),
                          json::field("subtitle", &Card::subtitle),
                          json::field("duration", &Card::duration)};
    }
    static Card fromJson(const Json& j);
    // Limits the length upwards only: a stored 1e9 becomes 3600, while 5 stays 5.
    void bound() { duration = boundedHold(duration); }
    Json toJson() const;
    bool operator==(const Card& o) const { return sameFields(*this, o); }
};

// The cut styles that mix the pictures on both sides of a cut rather than dipping.
constexpr bool blends(CutStyle s) {
    // Dip, black and white give false.
    return s == CutStyle::crossfade || s == CutStyle::push || s == CutStyle::wipe ||
           s == CutStyle::zoom;
}

// The places not named here are the three bottom ones, so a false answer means the keys sit at the
// bottom.
constexpr bool isTop(KeyStyle::Place p) {
    return p == KeyStyle::Place::topLeft || p == KeyStyle::Place::top ||
           p == KeyStyle::Place::topRight;
}

} // namespace velmo
