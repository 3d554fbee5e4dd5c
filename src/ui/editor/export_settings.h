#pragma once

// The numbers and texts of the export sheet, apart from any widget: which setting an export
// uses, how long the finished video is, how big the file may get, the one-line summary of a
// setting, the proposed file name and the read-out under the progress bar.
//
// Threads: any (texts use the current locale).

#include "model/aspect.h"
#include "model/edit.h"
#include "model/recording.h"
#include "render/composition/export_preset.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmo::ui {

// What the movie contains.
enum class ExportLayer { full, noBackground, cursor };

// The picker's title of a layer.
QString layerTitle(ExportLayer layer);
// The layers a recording offers: the cursor alone only when the cursor was recorded apart.
std::vector<ExportLayer> offeredLayers(const Recording& recording);

// One export setting: short side in pixels, frame rate, codec.
struct ExportSetting {
    double shortSide = 1080;
    std::int32_t fps = 60;
    ExportCodec codec = ExportCodec::h264;
    bool operator==(const ExportSetting&) const = default;
};

// Everything the sheet lets the user choose.
struct ExportChoice {
    std::string presetID = "best";
    ExportSetting custom{1080, 60, ExportCodec::h264};
    bool gif = false;
    double gifSize = 720;
    std::int32_t gifFPS = 15;
    ExportLayer layer = ExportLayer::full;
    bool withSubtitles = true;

    // The chosen preset; none for "custom" and for any id that names no preset.
    const ExportPreset* preset() const { return exportPreset(presetID); }
    // Whether the movie keeps transparency (ProRes): a layer other than the full video, not GIF.
    bool alpha() const { return !gif && layer != ExportLayer::full; }
};

// The custom setting's choices, in picker order.
const std::vector<std::pair<double, QString>>& customResolutions();
const std::vector<std::int32_t>& customFrameRates();
const std::vector<double>& gifSizes();
const std::vector<std::int32_t>& gifFrameRates();
// The longest finished video a GIF is made of, in seconds.
constexpr double kLongestGif = 30;

// The short side of a native-resolution export of this recording.
double nativeShort(const Recording& recording);
// The setting of a preset, or of the custom fields when no preset is chosen.
ExportSetting presetSetting(const ExportPreset& preset, const Recording& recording);
ExportSetting settingInForce(const ExportChoice& choice, const Recording& recording);

// The finished video's length in seconds: the kept pieces with their speeds and freezes, and
// the title and end cards.
double keptLength(const Recording& recording, const Edit& edit);

// ProRes 4444 bits per second at a size and rate, as our encoder writes it at most.
std::int64_t proresBitrate(Size size, std::int32_t fps);
// The most bytes the export can take over `kept` seconds: video at the ceiling its encoder keeps
// to (ProRes at the most it writes when `prores`), sound at the most AAC holds, and the
// container's own bytes.
std::int64_t estimatedBytes(double kept, Aspect aspect, const ExportSetting& setting,
                            bool prores = false);

// "1920×1080 · 30 fps · H.264 · up to 48.1 MB".
QString settingSummary(Aspect aspect, const ExportSetting& setting, std::int64_t bytes);

// The file type of an export: GIF, QuickTime (transparent layers) or MPEG-4.
struct ExportFileType {
    QString extension; // without the dot
    QString filter;    // for the save dialog
};
ExportFileType exportFileType(const ExportChoice& choice);
// The proposed file name: the take's name, its aspect ("16x9") and the type's extension.
QString exportFileName(const std::string& displayName, Aspect aspect, const ExportChoice& choice);

// The information line under the options.
QString exportInfoLine(double kept, Aspect aspect, const ExportChoice& choice);

// The read-out under the progress bar for a fraction `p`, `elapsed` seconds after the start.
QString progressText(double p, double elapsed, Aspect aspect, const ExportChoice& choice,
                     const ExportSetting& setting);

} // namespace velmo::ui
