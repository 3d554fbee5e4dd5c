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

// The sound of every movie export: AAC at 48 kHz in stereo, aiming at 192 kbit/s.
inline constexpr int kExportSoundRate = 48000;
inline constexpr int kExportSoundChannels = 2;
inline constexpr int kExportSoundBitrate = 192000;

// What an H.264 or HEVC export's encoder may spend: at most `rate` bits per second over any
// stretch, beyond a buffer of `buffer` bits (one second at the rate) that lets a keyframe take
// more. The rate is the average rate above; the encoder aims a little under it.
struct ExportVideoCeiling {
    std::int64_t rate = 0;
    std::int64_t buffer = 0;
};
ExportVideoCeiling exportVideoCeiling(Size size, std::int32_t fps, ExportCodec codec);

// The largest movie `seconds` of finished video can make, in bytes: video of at most
// `videoRate` bits per second beyond `videoBuffer` bits, at `fps`; the sound at the most AAC
// can hold (6,144 bits per channel in each frame of 1,024 samples) unless `sound` is off; and
// what the container adds for its header and each sample.
std::int64_t exportBytesCeiling(double seconds, std::int32_t fps, double videoRate,
                                double videoBuffer, bool sound = true);

// The short side to export at for native resolution of a recorded picture size.
double exportNativeShort(Size pixelSize);

} // namespace velmo
