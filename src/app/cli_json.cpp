#include "app/cli.h"

#include <cmath>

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

} // namespace

void CLI::printJson(const nlohmann::json& value) {
    if (hasNonFinite(value))
        throw Failure{"Couldn't write the result as JSON: a number is not finite.", 1};
    std::string text;
    try {
        text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        throw Failure{"Couldn't write the result as JSON: a text is not valid UTF-8.", 1};
    }
    print(text);
}

} // namespace velmo
