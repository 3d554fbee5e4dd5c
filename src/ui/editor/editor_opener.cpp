#include "ui/editor/editor_opener.h"

#include "editor/editor_model.h"
#include "platform/process/clock.h"
#include "platform/sound/audio_output.h"
#include "render/preview/gl_preview.h"
#include "render/preview/preview_player.h"
#include "tools/waveform_peaks.h"
#include "ui/editor/desktop_editor_host.h"
#include "ui/editor/preview_poster.h"
#include "ui/shell/model_editor.h"

namespace velmo::ui {

EditorOpener::EditorOpener(AppState& app, MainLoop& loop)
    : loop_(loop), host_(std::make_unique<DesktopEditorHost>(app)) {}

EditorOpener::~EditorOpener() = default;

namespace {

// The poster's longest side: sharp in a preview as large as a full-screen window.
constexpr int kPosterSide = 1280;

} // namespace

void EditorOpener::open(Project::Ptr take, Opened done) {
    // Started first: the set-up below can hold the main thread for a while on a busy machine.
    auto poster = PreviewPoster::load(*take, kPosterSide);
    EditorServices services{loop_, Clock::monotonic(), *host_, {}, {}};
    services.peaks = [](const MediaFile& movie, int perSecond) {
        return waveformPeaks(movie, perSecond);
    };
    EditorModel::open(
        std::move(take), std::move(services),
        // A graphics processor draws plain playback frames; without one the full compositor
        // is the faster path.
        std::make_unique<PreviewPlayer>(loop_, makeAudioOutput(), GlPreview::forPlayback()),
        [done = std::move(done), poster = std::move(poster)](std::shared_ptr<EditorModel> model,
                                                             std::exception_ptr error) mutable {
            if (!model) return done(nullptr, error);
            done(std::make_shared<ModelEditor>(std::move(model), std::move(poster)), nullptr);
        });
}

} // namespace velmo::ui
