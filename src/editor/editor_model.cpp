#include "editor/editor_model.h"

#include "editor/take_saver.h"
#include "model/finite_values.h"
#include "platform/process/log.h"
#include "render/preview/preview_playback.h"

#include <utility>

namespace velmo {

EditorModel::EditorModel(Project::Ptr project, EditorServices services,
                         std::unique_ptr<PreviewPlayback> player)
    : project_(std::move(project)), services_(std::move(services)), player_(std::move(player)),
      recording_(std::make_shared<const Recording>(project_->recording)), edit_(project_->edit()),
      history_(project_->edit()), diskPlayhead_(project_->playhead),
      styleSaved_(project_->edit().style) {
    disk_.edit = project_->edit();
    disk_.title = project_->title;
    disk_.metadata = project_->metadata;
}

EditorModel::~EditorModel() {
    closing_ = true;
    // Edits are never lost on the way out, whoever lets the model go.
    if (opened_) flushEdits();
    // Writes still queued finish before the take goes; their results are not delivered.
    saver_.reset();
}

void EditorModel::retire(MainLoop& loop, std::unique_ptr<Timer>& timer) {
    if (!timer) return;
    std::shared_ptr<Timer> gone(std::move(timer));
    loop.post([gone] {});
}

std::unique_ptr<Timer> EditorModel::after(double seconds, std::function<void(EditorModel&)> run) {
    return services_.loop.once(seconds, [weak = weak_from_this(), run = std::move(run)] {
        if (auto self = weak.lock()) run(*self);
    });
}

void EditorModel::publishEdit(Edit edit) {
    edit_ = std::move(edit);
    notify(Field::edit);
}

void EditorModel::setEdit(Edit edit) {
    if (!allFinite(edit)) {
        syslog::error("editor", "A change with a number that is not finite was refused.");
        return;
    }
    publishEdit(std::move(edit));
}

void EditorModel::commit(const std::function<void(Edit&)>& change) {
    if (change) {
        Edit next = edit_;
        change(next);
        if (!allFinite(next)) {
            syslog::error("editor", "A change with a number that is not finite was refused.");
            return;
        }
        edit_ = std::move(next);
    }
    apply();
    const bool recorded = history_.record(edit_);
    if (recorded) ++editVersion_;
    // Observers hear of it once the history holds it: undo and redo enabling reads the history.
    if (change || recorded) notify(Field::edit);
    save();
}

void EditorModel::undo() {
    if (!history_.undo()) return;
    restore();
}

void EditorModel::redo() {
    if (!history_.redo()) return;
    restore();
}

void EditorModel::restore() {
    publishEdit(history_.current());
    ++editVersion_;
    if (selection_ && !laneIndex(edit_, selection_->lane, selection_->id))
        setSelection(std::nullopt);
    apply();
    save();
}

void EditorModel::setSelection(std::optional<Selection> selection) {
    selection_ = selection;
    notify(Field::selection);
    markEditing();
}

void EditorModel::setShowExport(bool show) {
    // Only a change is news: the sheet's presenter closes the sheet on "off", and the closed
    // sheet turns it off again.
    if (showExport_ == show) return;
    showExport_ = show;
    notify(Field::showExport);
}

void EditorModel::setTranscribing(std::optional<double> progress) {
    transcribing_ = progress;
    notify(Field::transcribing);
}

void EditorModel::setTranscriptionError(std::optional<std::string> error) {
    transcriptionError_ = std::move(error);
    notify(Field::transcriptionError);
}

void EditorModel::clearSaveError() {
    saveError_.reset();
    notify(Field::saveError);
}

void EditorModel::setTime(double seconds) {
    clock_.setTime(seconds);
    // While playing only the clock's own observers hear of the 30 ticks a second.
    if (!playing_) notify(Field::time);
}

std::vector<std::string> EditorModel::audioKinds() const {
    std::vector<std::string> kinds;
    for (const auto& track : built_.audio)
        if (track.kind != "music" && track.kind != "sound") kinds.push_back(track.kind);
    return kinds;
}

Size EditorModel::previewSize(Aspect aspect) {
    return aspectSize(aspect, 1080);
}

} // namespace velmo
