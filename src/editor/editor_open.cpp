// Opening a take in the editor.

#include "editor/editor_model.h"
#include "editor/take_saver.h"
#include "model/auto_zoom.h"
#include "model/json.h"
#include "model/project_write.h"
#include "model/time_map.h"
#include "render/preview/preview_playback.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

namespace velmo {

// Loads a take on a worker and turns the result into a working editor model. The coroutine creates
// the model, copies what the worker needs into a build request, and the worker returns one bundle
// holding the focus track, scene box, first build and transcript words. After the await that
// bundle is moved into the model, which then hooks up its player, seeks to the opening position
// and counts as opened. The callback variant runs the same coroutine and reports its result or
// error. The waveform is computed separately and reaches the model later through a change notice.
struct EditorModel::Opening {
    std::shared_ptr<const FocusTrack> track;
    std::shared_ptr<SceneBox> box;
    CompositionBuilder::Built built;
    std::vector<Word> words;
};

namespace {

namespace fs = std::filesystem;

// transcript.json comes from outside: read with the same guards as project.json (regular file,
// size and nesting caps). A missing or damaged one gives no words.
std::vector<Word> readWords(const FolderHandle& folder) {
    try {
        return json::read<Transcript>(Project::readDocument(folder, "transcript.json")).words;
    } catch (const std::exception&) {
        return {};
    }
}

CompositionBuilder::Built layoutPreview(const EditorServices::BuildRequest& r) {
    return CompositionBuilder::layout(r.folder, *r.recording, r.edit, r.box, r.renderSize, r.fps,
                                      false);
}

// The playhead the editor seeks to on opening; none: its preview's first frame.
std::optional<double> openingSeek(const Project& take) {
    // A stored playhead wins, even one of 0; a non-finite one is ignored. Without one, a still
    // take opens at its middle, so 6 s of still opens at 3 s.
    const std::optional<double> stored = take.playhead;
    if (stored && std::isfinite(*stored)) return stored;
    if (take.recording.still.value_or(false)) return take.recording.duration / 2;
    return std::nullopt;
}

// Holds the model only weakly while the worker runs, so a closed editor is not kept alive and its
// result is dropped. A failed computation stores an empty waveform.
Task<void> computeWaveform(MainLoop& loop, std::weak_ptr<EditorModel> weak,
                           EditorServices::Peaks peaks, MediaFile movie,
                           std::function<void(EditorModel&, std::vector<float>)> store) {
    OnWorker work(loop, [peaks = std::move(peaks), movie = std::move(movie)] {
        try {
            return peaks(movie, 20);
        } catch (const std::exception&) {
            return std::vector<float>{};
        }
    });
    std::vector<float> result = co_await work;
    if (auto model = weak.lock()) store(*model, std::move(result));
}

} // namespace

// Maps the playhead to preview time and back, which moves it out of any cut: with 2 to 4 s cut, 7
// s becomes 5 s and returns as 7 s, while 3 s becomes 2 s and returns as 4 s. With nothing to seek
// to, preview time 0 gives the first uncut moment. The duration is kept at 0 or above because
// std::clamp needs ordered bounds.
double EditorModel::openingTime(const Project& take) {
    const double duration =
        std::isfinite(take.recording.duration) ? std::max(0.0, take.recording.duration) : 0.0;
    // The preview lays out the cuts only; a playhead in a cut shows the picture after it.
    const TimeMap map(duration, take.edit().cuts, {}, {}, 0, 0);
    const auto at = openingSeek(take);
    return map.source(at ? map.output(std::clamp(*at, 0.0, duration)) : 0.0);
}

EditorServices::Build EditorModel::builder() const {
    return services_.build ? services_.build : EditorServices::Build(layoutPreview);
}

Task<std::shared_ptr<EditorModel>> EditorModel::open(Project::Ptr project, EditorServices services,
                                                     std::unique_ptr<PreviewPlayback> player) {
    // The services are copied, not moved, because their loop is used again below.
    auto model = std::make_shared<EditorModel>(std::move(project), services, std::move(player));
    EditorServices::BuildRequest request{model->project_->folderHandle(),
                                         model->recording_,
                                         model->edit_,
                                         nullptr,
                                         previewSize(model->edit_.style.aspect),
                                         60};
    // The focus track, the first build and the transcript read files or take a while on long
    // takes: all of it on a worker.
    OnWorker work(services.loop, [request, build = model->builder()]() mutable {
        removeStaleProjectWrites(request.folder);
        Opening opened;
        // The order is fixed: the scene copies the track, the box takes the scene, and the build
        // needs the box.
        opened.track = std::make_shared<const FocusTrack>(AutoZoom::track(*request.recording));
        RenderScene scene;
        scene.edit = request.edit;
        scene.recording = *request.recording;
        scene.track = *opened.track;
        scene.folder = request.folder;
        opened.box = std::make_shared<SceneBox>(std::move(scene));
        // The request was captured with a null box, so it must be filled in before the build reads
        // it.
        request.box = opened.box;
        opened.built = build(request);
        opened.words = readWords(request.folder);
        return opened;
    });
    Opening opened = co_await work;
    model->install(std::move(opened));
    co_return model;
}

void EditorModel::open(Project::Ptr project, EditorServices services,
                       std::unique_ptr<PreviewPlayback> player, Opened done) {
    auto result = std::make_shared<std::shared_ptr<EditorModel>>();
    // Everything is passed as a parameter, not captured: parameters live in the coroutine's frame,
    // while captures would vanish with this local lambda when the function returns.
    auto opening = [](Project::Ptr p, EditorServices s, std::unique_ptr<PreviewPlayback> f,
                      std::shared_ptr<std::shared_ptr<EditorModel>> out) -> Task<void> {
        auto task = EditorModel::open(std::move(p), s, std::move(f));
        *out = co_await task;
    };
    spawn(opening(std::move(project), services, std::move(player), result),
          [result, done = std::move(done)](std::exception_ptr error) {
              done(error ? nullptr : std::move(*result), error);
          });
}

void EditorModel::install(Opening opened) {
    track_ = std::move(opened.track);
    box_ = std::move(opened.box);
    words_ = std::move(opened.words);
    installBuilt(std::move(opened.built));
    startWaveform();

    // The model owns the player, so a strong pointer in the player's handlers would keep both
    // alive forever.
    std::weak_ptr<EditorModel> weak = weak_from_this();
    player_->setEndHandler([weak] {
        if (auto model = weak.lock()) model->finish();
    });
    if (const auto at = openingSeek(*project_)) seek(*at);
    // The player counts preview time, without the cuts, so each tick is converted to recording
    // time with the map current at that moment.
    observer_ = player_->addPeriodicTimeObserver(1.0 / 30, [weak](double playerTime) {
        if (auto model = weak.lock()) model->tick(model->playerMap().source(playerTime));
    });
    opened_ = true;
}

void EditorModel::startWaveform() {
    if (!services_.peaks) return;
    spawn(computeWaveform(services_.loop, weak_from_this(), services_.peaks,
                          MediaFile::inTake(project_->folderHandle(), "screen.mov"),
                          [](EditorModel& model, std::vector<float> peaks) {
                              model.waveform_ = std::move(peaks);
                              model.notify(Field::waveform);
                          }));
}

} // namespace velmo
