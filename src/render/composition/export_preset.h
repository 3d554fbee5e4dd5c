#pragma once

#include "model/geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

// The video codec of an MPEG-4 export; its text is what lists show and settings store.
enum class ExportCodec { h264, hevc };

std::string_view codecText(ExportCodec codec);
// Exact, case-sensitive match of the text; anything else gives none.
std::optional<ExportCodec> exportCodec(std::string_view text);
const std::vector<ExportCodec>& allExportCodecs();

// One named export setting. `shortSide` absent means native resolution.
struct ExportPreset {
    std::string id;
    std::string name;
    std::string use;
    std::optional<double> shortSide;
    std::int32_t fps = 30;
    ExportCodec codec = ExportCodec::h264;
    bool operator==(const ExportPreset&) const = default;
};

// The four presets in list order: "best", "web", "small", "4k".
const std::vector<ExportPreset>& exportPresets();
// The preset with exactly this id, or none.
const ExportPreset* exportPreset(std::string_view id);

// Average video bit rate in bits per second for an output size, frame rate and codec.
std::int64_t exportVideoBitrate(Size size, std::int32_t fps, ExportCodec codec);

// The short side to export at for native resolution of a recorded picture size.
double exportNativeShort(Size pixelSize);

} // namespace velmo
