#include "app/cli.h"
#include "model/unicode_text.h"

#include <cmath>
#include <fmt/format.h>

namespace velmo {

nlohmann::json CLI::summary(const Project& take) {
    const Recording& r = take.recording;
    const Edit& edit = take.edit();
    return {
        {"name", take.displayName()},       {"folder", take.folder().string()},
        {"duration", r.duration},           {"width", r.pixelSize.width},
        {"height", r.pixelSize.height},     {"camera", r.hasCamera},
        {"captions", edit.captions.size()}, {"zooms", edit.zooms.size()},
        {"cuts", edit.cuts.size()},
    };
}

namespace {

// JSON has no text for these; writing them as null would change the value's kind.
bool hasNonFinite(const nlohmann::json& value) {
    if (value.is_number_float()) return !std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const auto& child : value)
            if (hasNonFinite(child)) return true;
    return false;
}

// The direction control whose UTF-8 form starts at json[i] (two or three bytes), or 0.
char32_t directionControlAt(const std::string& json, std::size_t i) {
    const auto byte = [&](std::size_t k) {
        return k < json.size() ? static_cast<unsigned char>(json[k]) : 0u;
    };
    char32_t c = 0;
    if (byte(i) >= 0xC2 && byte(i) < 0xE0 && (byte(i + 1) & 0xC0) == 0x80)
        c = char32_t(byte(i) & 0x1F) << 6 | (byte(i + 1) & 0x3F);
    else if (byte(i) >= 0xE0 && byte(i) < 0xF0 && (byte(i + 1) & 0xC0) == 0x80 &&
             (byte(i + 2) & 0xC0) == 0x80)
        c = char32_t(byte(i) & 0x0F) << 12 | char32_t(byte(i + 1) & 0x3F) << 6 |
            (byte(i + 2) & 0x3F);
    return text::isDirectionControl(c) ? c : 0;
}

// JSON escapes C0 controls itself; DEL, the C1 controls and the direction controls would reach
// the terminal raw (the last making a name read in another order).
std::string escapedControls(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next < 0xA0) {
            out += fmt::format("\\u{:04x}", next);
            ++i;
        } else if (const char32_t control = directionControlAt(json, i)) {
            out += fmt::format("\\u{:04x}", std::uint32_t(control));
            i += control < 0x800 ? 1 : 2;
        } else {
            out += char(c);
        }
    }
    return out;
}

} // namespace

void CLI::printJson(const nlohmann::json& value) {
    if (hasNonFinite(value))
        throw Failure{"Couldn't write the result as JSON: a number is not finite.", 1};
    // A name that is not valid UTF-8 is written with its bad bytes replaced, so one odd folder
    // can't break the listing.
    const std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    print(escapedControls(text));
}

} // namespace velmo
