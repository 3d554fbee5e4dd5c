#include "app/cli.h"
#include "model/json.h"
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

// JSON escapes C0 controls itself; DEL, the C1 controls and the direction controls would reach
// the terminal raw (the last making a name read in another order).
std::string escapedControls(const std::string& json) {
    return text::replacedCharacters(json, [](char32_t c) -> std::optional<std::string> {
        if (c == 0x7F || (c >= 0x80 && c < 0xA0) || text::isDirectionControl(c))
            return fmt::format("\\u{:04x}", std::uint32_t(c));
        return std::nullopt;
    });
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
