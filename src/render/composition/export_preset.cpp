#include "render/composition/export_preset.h"

#include "model/string_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace velmo {

std::string_view codecText(ExportCodec codec) {
    return codec == ExportCodec::h264 ? "H.264" : "HEVC";
}

std::optional<ExportCodec> exportCodec(std::string_view t) {
    for (ExportCodec c : allExportCodecs())
        if (codecText(c) == t) return c;
    return std::nullopt;
}

const std::vector<ExportCodec>& allExportCodecs() {
    static const std::vector<ExportCodec> all = {ExportCodec::h264, ExportCodec::hevc};
    return all;
}

const std::vector<ExportPreset>& exportPresets() {
    static const std::vector<ExportPreset> presets = {
        {"best", textKey("Best quality"), textKey("Full resolution and motion"), std::nullopt, 60,
         ExportCodec::h264},
        {"web", textKey("Web & social"), textKey("Plays everywhere"), 1080.0, 30,
         ExportCodec::h264},
        {"small", textKey("Small file"), textKey("For email and chat"), 720.0, 30,
         ExportCodec::hevc},
        {"4k", "4K", textKey("Large screens"), 2160.0, 60, ExportCodec::hevc},
    };
    return presets;
}

const ExportPreset* exportPreset(std::string_view id) {
    for (const ExportPreset& p : exportPresets())
        if (p.id == id) return &p;
    return nullptr;
}

std::int64_t exportVideoBitrate(Size size, std::int32_t fps, ExportCodec codec) {
    const double factor = codec == ExportCodec::h264 ? 0.1 : 0.06;
    const double rate = ((size.width * size.height) * double(fps)) * factor;
    // Sizes the system builds always give a finite, representable rate; anything else gets the
    // nearest representable one instead of undefined behaviour.
    if (!(rate > 0)) return 0;
    if (rate >= double(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(rate);
}

double exportNativeShort(Size pixelSize) {
    const double s = std::min(pixelSize.width, pixelSize.height);
    for (double c : std::array{2160.0, 1440.0, 1080.0})
        if (c * 0.9 <= s) return c;
    return 1080.0;
}

} // namespace velmo
