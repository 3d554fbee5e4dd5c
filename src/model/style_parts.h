#pragma once

// The small records and enumerations a look is built from. CamStyle and CursorStyle read
// leniently (each key falls back to its default); the others read strictly.

#include "model/json.h"

#include <optional>
#include <string>

namespace velmo {

// A colour in sRGB, each component 0 to 1.
struct RGB {
    double r = 0;
    double g = 0;
    double b = 0;

    static RGB fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const RGB&) const = default;
};

// Shares of a frame at each edge: l and r of its width, t and b of its height.
struct Insets {
    double l = 0;
    double r = 0;
    double t = 0;
    double b = 0;

    static Insets fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Insets&) const = default;
};

struct CamStyle {
    enum class Layout { bubble, fullscreen, split, floating, hidden };
    enum class Shape { circle, rounded, square };
    enum class Corner { tl, tr, bl, br };

    Layout layout = Layout::bubble;
    bool removeBackground = false;
    bool blurBackground = false;
    std::optional<Point> spot; // dragged position in the output frame; else the corner
    bool show = true;
    Shape shape = Shape::circle;
    double size = 0.22;
    Corner corner = Corner::br;
    bool mirror = true;
    bool dodge = true;

    static CamStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CamStyle&) const = default;
};

struct CursorStyle {
    bool show = true;
    double size = 1.5;
    double smoothing = 0.5;
    bool hideIdle = true;
    bool invert = false;
    bool circle = false;
    bool tilt = true;

    static CursorStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const CursorStyle&) const = default;
};

struct LogoStyle {
    std::string path; // absolute path of a picture kept by the saved looks
    CamStyle::Corner corner = CamStyle::Corner::br;
    double size = 0;
    double opacity = 0;

    static LogoStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const LogoStyle&) const = default;
};

struct KeyStyle {
    enum class Place { bottomLeft, bottom, bottomRight, topLeft, top, topRight };

    Place place = Place::bottom;
    double size = 1.0;
    double linger = 1.4;

    static KeyStyle fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const KeyStyle&) const = default;
};

// A title or end card.
struct Card {
    std::string title;
    std::string subtitle;
    double duration = 0; // finished seconds on screen

    static Card fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Card&) const = default;
};

enum class CutStyle { dip, black, white, crossfade, push, wipe, zoom };
enum class ScreenFrame { none, macOS, windows, browser, macbook };
enum class FrameTheme { automatic, light, dark }; // stored as "auto"
enum class CardTransition { fade, slide, zoom, cut };

// The cut styles that mix the pictures on both sides of a cut rather than dipping.
constexpr bool blends(CutStyle s) {
    return s == CutStyle::crossfade || s == CutStyle::push || s == CutStyle::wipe ||
           s == CutStyle::zoom;
}

constexpr bool isTop(KeyStyle::Place p) {
    return p == KeyStyle::Place::topLeft || p == KeyStyle::Place::top ||
           p == KeyStyle::Place::topRight;
}

template <> struct json::EnumTexts<CamStyle::Layout> {
    using L = CamStyle::Layout;
    static constexpr std::array items = {
        std::pair{L::bubble, "bubble"sv}, std::pair{L::fullscreen, "fullscreen"sv},
        std::pair{L::split, "split"sv}, std::pair{L::floating, "floating"sv},
        std::pair{L::hidden, "hidden"sv}};
};
template <> struct json::EnumTexts<CamStyle::Shape> {
    using S = CamStyle::Shape;
    static constexpr std::array items = {std::pair{S::circle, "circle"sv},
                                         std::pair{S::rounded, "rounded"sv},
                                         std::pair{S::square, "square"sv}};
};
template <> struct json::EnumTexts<CamStyle::Corner> {
    using C = CamStyle::Corner;
    static constexpr std::array items = {std::pair{C::tl, "tl"sv}, std::pair{C::tr, "tr"sv},
                                         std::pair{C::bl, "bl"sv}, std::pair{C::br, "br"sv}};
};
template <> struct json::EnumTexts<KeyStyle::Place> {
    using P = KeyStyle::Place;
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
    static constexpr std::array items = {std::pair{FrameTheme::automatic, "auto"sv},
                                         std::pair{FrameTheme::light, "light"sv},
                                         std::pair{FrameTheme::dark, "dark"sv}};
};
template <> struct json::EnumTexts<CardTransition> {
    static constexpr std::array items = {
        std::pair{CardTransition::fade, "fade"sv}, std::pair{CardTransition::slide, "slide"sv},
        std::pair{CardTransition::zoom, "zoom"sv}, std::pair{CardTransition::cut, "cut"sv}};
};

} // namespace velmo
