/*
 * Holds the numbers of a colour grade as a plain value that can be compared, hashed and saved as
 * JSON, together with named presets. A default-built Tone is the neutral grade, and the presets
 * are variations on it. The field table serves both the JSON code and the hash.
 */
#pragma once

// A colour grade. Read leniently: each missing or unreadable number keeps its neutral value.

#include "model/json_fields.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace velmo {

// Declared ahead because Tone::looks() mentions it, while NamedTone itself holds a Tone by value
// and so can be defined only after Tone is complete.
struct NamedTone;

struct Tone {
    double brightness = 0;
    // The neutral value is 1 for contrast, saturation and intensity, and 0 for the other fields.
    double contrast = 1;
    double saturation = 1;
    double exposure = 0;
    double temperature = 0;
    double tint = 0;
    double fade = 0;
    double split = 0;
    double vignette = 0;
    double grain = 0;
    double intensity = 1;

    static constexpr auto fields() {
        return std::tuple{json::field("brightness", &Tone::brightness),
                          json::field("contrast", &Tone::contrast),
                          json::field("saturation", &Tone::saturation),
                          json::field("exposure", &Tone::exposure),
                          json::field("temperature", &Tone::temperature),
                          json::field("tint", &Tone::tint),
                          json::field("fade", &Tone::fade),
                          json::field("split", &Tone::split),
                          json::field("vignette", &Tone::vignette),
                          json::field("grain", &Tone::grain),
                          json::field("intensity", &Tone::intensity)};
    }
    static Tone fromJson(const Json& j);
    Json toJson() const;
    bool operator==(const Tone&) const = default;

    // The built-in named grades, in the order the colour controls show them.
    static const std::array<NamedTone, 7>& looks();
};

struct NamedTone {
    // A view that owns nothing: the characters must outlive it, as the literals in the built-in
    // table do.
    std::string_view name;
    Tone tone;
};

} // namespace velmo

// Declared beside Tone so that it is seen before a hashed container first uses the type.
template <> struct std::hash<velmo::Tone> {
    std::size_t operator()(const velmo::Tone& t) const noexcept;
};
