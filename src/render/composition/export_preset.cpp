/*
 * Turns a movie export's settings into numbers: the preset choices, the encoder's bit rate and
 * ceiling, and an upper bound on the file's size. The bit rate grows with pixels per second and
 * the codec; the ceiling reuses it as both rate and buffer, and the size bound takes such a pair
 * as input. Lookups by text or id scan fixed lists built on first use, so the references and
 * pointers handed out stay valid while the program runs.
 */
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
    // H.264 gets 0.1 bit per pixel and HEVC 0.06: 1920 × 1080 at 30 fps gives 6,220,800 or
    // 3,732,480 bits per second.
    const double factor = codec == ExportCodec::h264 ? 0.1 : 0.06;
    const double rate = ((size.width * size.height) * double(fps)) * factor;
    // Sizes the system builds always give a finite, representable rate; anything else gets the
    // nearest representable one instead of undefined behaviour.
    if (!(rate > 0)) return 0;
    // The limit as a double rounds up to 2^63, which no longer fits the integer, so equality must
    // be caught too.
    if (rate >= double(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(rate);
}

ExportVideoCeiling exportVideoCeiling(Size size, std::int32_t fps, ExportCodec codec) {
    const std::int64_t rate = exportVideoBitrate(size, fps, codec);
    return {rate, rate};
}

std::int64_t exportBytesCeiling(double seconds, std::int32_t fps, double videoRate,
                                double videoBuffer, bool sound) {
    constexpr double kAacFrameSamples = 1024;
    constexpr double kAacFrameBits = 6144; // per channel
    constexpr double kHeaderBytes = 64 * 1024;
    constexpr double kSampleBytes = 24; // its size, time, place and key mark in the index
    if (!(seconds > 0) || fps <= 0) return 0;
    // A frame more than the length holds, and the encoder's priming frames of sound.
    const double frames = std::ceil(seconds * fps) + 1;
    // Ten seconds of sound is 468.75 AAC frames, rounded up to 469, plus 2.
    const double soundFrames =
        sound ? std::ceil(seconds * kExportSoundRate / kAacFrameSamples) + 2 : 0;
    const double bytes =
        (std::max(0.0, videoBuffer) + std::max(0.0, videoRate) * frames / fps) / 8 +
        soundFrames * kAacFrameBits * kExportSoundChannels / 8 + kHeaderBytes +
        (frames + soundFrames) * kSampleBytes;
    if (!std::isfinite(bytes)) return 0;
    // 9.0e18 lies below the integer's maximum, so the cast can't overflow.
    return static_cast<std::int64_t>(std::min(bytes, 9.0e18));
}

double exportNativeShort(Size pixelSize) {
    const double s = std::min(pixelSize.width, pixelSize.height);
    // Takes the largest step whose 90% fits the short side, so a picture may be enlarged by up to
    // a ninth: 1300 passes 1296 and gives 1440, while 1290 gives 1080. Anything smaller also gets
    // 1080.
    for (double c : std::array{2160.0, 1440.0, 1080.0})
        if (c * 0.9 <= s) return c;
    return 1080.0;
}

} // namespace velmo
