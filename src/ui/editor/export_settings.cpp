/*
 * Turns the user's choices and the take's measurements into the numbers and texts that the export
 * sheet shows and the export uses. The choice first yields a setting, either from a preset or from
 * the custom fields; the setting and the aspect then give a picture size, and the size gives the
 * byte estimate and the summary line. The functions change none of their arguments, and the only
 * shared state is the lists of choices, each built at its first use.
 */
#include "ui/editor/export_settings.h"

#include "model/json_fields.h"
#include "model/time_map.h"
#include "model/timecode.h"
#include "render/composition/export_name.h"
#include "ui/kit/i18n.h"
#include "ui/library/take_texts.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui {

namespace {

// Bits per pixel and frame of our ProRes 4444 with alpha at most, measured on detailed
// pictures (bench/export_sheet_bench); screen recordings come out well below it.
constexpr double kProresBitsPerPixel = 7.5;

QString ratioText(Aspect aspect) {
    // The length is passed along, so the text need not end in a zero byte.
    return QString::fromUtf8(json::text(aspect).data(),
                             static_cast<qsizetype>(json::text(aspect).size()));
}

} // namespace

QString layerTitle(ExportLayer layer) {
    switch (layer) {
    case ExportLayer::full:
        return i18n("Full video");
    case ExportLayer::noBackground:
        return i18n("No background (ProRes MOV)");
    case ExportLayer::cursor:
        return i18n("Cursor only (ProRes MOV)");
    }
    // Reached only by a value outside the enum; every layer returns above.
    return {};
}

std::vector<ExportLayer> offeredLayers(const Recording& recording) {
    std::vector<ExportLayer> layers{ExportLayer::full, ExportLayer::noBackground};
    if (recording.isCursorRendered()) layers.push_back(ExportLayer::cursor);
    return layers;
}

const std::vector<std::pair<double, QString>>& customResolutions() {
    // Built once, at the first call, so the translated 4K title keeps the language in force then.
    static const std::vector<std::pair<double, QString>> items{{720, QStringLiteral("720p")},
                                                               {1080, QStringLiteral("1080p")},
                                                               {1440, QStringLiteral("1440p")},
                                                               {2160, i18n("4K")}};
    return items;
}

const std::vector<std::int32_t>& customFrameRates() {
    static const std::vector<std::int32_t> items{30, 60};
    return items;
}

const std::vector<double>& gifSizes() {
    static const std::vector<double> items{480, 720, 1080};
    return items;
}

const std::vector<std::int32_t>& gifFrameRates() {
    static const std::vector<std::int32_t> items{10, 15, 24};
    return items;
}

double nativeShort(const Recording& recording) {
    return exportNativeShort(recording.pixelSize);
}

ExportSetting presetSetting(const ExportPreset& preset, const Recording& recording) {
    // A preset without a short side of its own takes the recording's native one.
    return {preset.shortSide.value_or(nativeShort(recording)), preset.fps, preset.codec};
}

ExportSetting settingInForce(const ExportChoice& choice, const Recording& recording) {
    if (const ExportPreset* preset = choice.preset()) return presetSetting(*preset, recording);
    return choice.custom;
}

double keptLength(const Recording& recording, const Edit& edit) {
    return TimeMap::finished(recording.duration, edit).length();
}

std::int64_t proresBitrate(Size size, std::int32_t fps) {
    // 1920×1080 at 30 fps gives 2,073,600 × 30 × 7.5 = 466,560,000 bits per second. 3840×2160 at
    // 60 fps gives 3,732,480,000, which a signed 32-bit integer could not hold.
    return static_cast<std::int64_t>(size.width * size.height * fps * kProresBitsPerPixel);
}

std::int64_t estimatedBytes(double kept, Aspect aspect, const ExportSetting& setting, bool prores) {
    const Size size = aspectSize(aspect, setting.shortSide);
    // ProRes ignores the setting's codec, and its rate is already a maximum, so no buffer is added
    // to it.
    if (prores)
        return exportBytesCeiling(kept, setting.fps, double(proresBitrate(size, setting.fps)), 0);
    const ExportVideoCeiling video = exportVideoCeiling(size, setting.fps, setting.codec);
    return exportBytesCeiling(kept, setting.fps, double(video.rate), double(video.buffer));
}

QString settingSummary(Aspect aspect, const ExportSetting& setting, std::int64_t bytes) {
    const Size size = aspectSize(aspect, setting.shortSide);
    const auto codec = codecText(setting.codec);
    return i18n("%1×%2 · %3 fps · %4 · up to %5")
        .arg(static_cast<qlonglong>(size.width))
        .arg(static_cast<qlonglong>(size.height))
        .arg(setting.fps)
        .arg(QString::fromUtf8(codec.data(), static_cast<qsizetype>(codec.size())))
        .arg(byteCountText(bytes));
}

ExportFileType exportFileType(const ExportChoice& choice) {
    if (choice.gif) return {QStringLiteral("gif"), i18n("GIF image (*.gif)")};
    if (choice.alpha()) return {QStringLiteral("mov"), i18n("QuickTime movie (*.mov)")};
    return {QStringLiteral("mp4"), i18n("MPEG-4 movie (*.mp4)")};
}

QString exportFileName(const std::string& displayName, Aspect aspect, const ExportChoice& choice) {
    QString ratio = ratioText(aspect);
    // 16:9 becomes 16x9; a colon is not allowed in file names on every file system.
    ratio.replace(QLatin1Char(':'), QLatin1Char('x'));
    return QString::fromStdString(exportBaseName(displayName)) + QLatin1Char(' ') + ratio +
           QLatin1Char('.') + exportFileType(choice).extension;
}

QString exportInfoLine(double kept, Aspect aspect, const ExportChoice& choice) {
    const QString t = QString::fromStdString(timecode(kept, false));
    if (choice.gif)
        return i18n("%1 · looping GIF, maximum %2 pixels on its longest side. No audio.")
            .arg(t)
            .arg(static_cast<qlonglong>(choice.gifSize));
    return i18n("%1 · %2. Size is an upper estimate; screen recordings usually come out smaller.")
        .arg(t, ratioText(aspect));
}

QString progressText(double p, double elapsed, Aspect aspect, const ExportChoice& choice,
                     const ExportSetting& setting) {
    const double shortSide = choice.gif ? choice.gifSize : setting.shortSide;
    const Size size = aspectSize(aspect, shortSide);
    const double longest = std::max(size.width, size.height);
    // gifSize limits the longest side, but aspectSize takes a short side. With 16:9 and 720 the
    // size is first 1280×720, the scale 720 / 1280 = 0.5625, and the text shows 720×405.
    const double scale = choice.gif && longest > 0 ? choice.gifSize / longest : 1;
    QString text = QStringLiteral("%1% · %2×%3")
                       .arg(static_cast<qlonglong>(p * 100))
                       .arg(static_cast<qlonglong>(size.width * scale))
                       .arg(static_cast<qlonglong>(size.height * scale));
    // The time left assumes a steady pace: a quarter done after 10 s gives 0.75 × 10 / 0.25 = 30
    // s. Early fractions are too small for a useful guess, and zero would divide by zero.
    if (p > 0.05)
        text += QStringLiteral(" · ") +
                i18n("about %1 left")
                    .arg(QString::fromStdString(timecode((1 - p) * elapsed / p, false)));
    return text;
}

} // namespace velmo::ui
