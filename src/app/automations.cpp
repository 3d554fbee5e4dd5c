#include "app/automations.h"

#include "model/auto_zoom.h"
#include "model/looks.h"
#include "model/velmo_error.h"
#include "platform/paths.h"

namespace velmo {

std::optional<Style> Automations::style(const std::string& name, const Style& current) {
    return Looks(paths::dataDir()).styled(name, current);
}

std::filesystem::path Automations::exportTake(const Project& take, const std::string& presetId,
                                              const std::filesystem::path& to,
                                              const std::function<void(double)>& progress,
                                              const Flag* cancelled,
                                              Exporter::Placement placement) {
    const ExportPreset* preset = exportPreset(presetId);
    if (!preset) throw VelmoError("There's no export preset called “" + presetId + "”.");
    RenderScene scene;
    scene.edit = take.edit();
    scene.recording = take.recording;
    scene.track = AutoZoom::track(take.recording);
    scene.folder = take.folder();
    const double shortSide =
        preset->shortSide ? *preset->shortSide : Exporter::nativeShort(take.recording.pixelSize);
    return Exporter::exportMovie(take, scene, shortSide, preset->fps, preset->codec, false,
                                 std::nullopt, to, progress, cancelled, placement);
}

} // namespace velmo
