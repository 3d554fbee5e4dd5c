// Keeping the preview in step with the live edit: the scene for every change, the audio mix for
// level and clip changes, a rebuilt composition for timing changes, and a redraw of the paused
// frame.

#include "editor/editor_model.h"
#include "render/preview/preview_playback.h"

#include <fmt/format.h>
#include <string>
#include <vector>

namespace velmo {

namespace {

constexpr double kRebuildDelay = 0.25;

bool sameMusicSound(const std::optional<Music>& a, const std::optional<Music>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->file == b->file && a->title == b->title && a->volume == b->volume &&
           a->fade == b->fade;
}

// The audio mix follows levels, the cleaned voice, the music bed and the sound clips.
bool mixChanged(const Edit& shown, const Edit& next) {
    return shown.gains.system != next.gains.system || shown.gains.mic != next.gains.mic ||
           shown.voice.on != next.voice.on || shown.voice.amount != next.voice.amount ||
           !sameMusicSound(shown.music, next.music) || !(shown.sounds == next.sounds);
}

// How cuts are joined: only blending cut styles with smooth cuts on lay out extra material.
std::string blendKey(const Style& style) {
    return fmt::format("{}|{}", style.smoothCuts && blends(style.cutStyle) ? "true" : "false",
                       style.cutLength);
}

std::vector<std::string> soundKeys(const std::vector<SoundClip>& sounds) {
    std::vector<std::string> keys;
    keys.reserve(sounds.size());
    for (const SoundClip& s : sounds)
        keys.push_back(fmt::format("{}|{}|{}", s.file, s.start, s.end));
    return keys;
}

std::optional<std::string> musicFile(const Edit& edit) {
    if (!edit.music) return std::nullopt;
    return edit.music->file;
}

// The composition follows what moves or adds media on the timeline.
bool layoutChanged(const Edit& shown, const Edit& next) {
    return !(shown.cuts == next.cuts) || blendKey(shown.style) != blendKey(next.style) ||
           musicFile(shown) != musicFile(next) || shown.sync.mic != next.sync.mic ||
           shown.sync.system != next.sync.system || shown.sync.camera != next.sync.camera ||
           soundKeys(shown.sounds) != soundKeys(next.sounds);
}

} // namespace

void EditorModel::apply() {
    // Swap the new edit in under one short lock hold; the old one is what the preview showed.
    Edit shown = edit_;
    box_->update([&](RenderScene& scene) { std::swap(scene.edit, shown); });
    if (mixChanged(shown, edit_)) player_->setAudioMix(built_.mix(edit_));
    if (layoutChanged(shown, edit_)) rebuildPreview();
    if (video_.renderSize == previewSize(edit_.style.aspect) && playing_) return;
    queueRedraw();
}

void EditorModel::queueRedraw() {
    if (redrawPending_) return;
    redrawPending_ = true;
    // After the current event, so every change made while handling it is drawn once.
    services_.loop.post([weak = weak_from_this()] {
        if (auto model = weak.lock()) model->redraw();
    });
}

void EditorModel::markEditing() {
    std::optional<Uuid> editing;
    if (!playing_ && selection_ && selection_->lane == TimelineLane::annotation)
        editing = selection_->id;
    bool changed = false;
    box_->update([&](RenderScene& scene) {
        changed = scene.editing != editing;
        scene.editing = editing;
    });
    if (changed && !playing_) queueRedraw();
}

void EditorModel::redraw() {
    redrawPending_ = false;
    video_.renderSize = previewSize(edit_.style.aspect);
    player_->setVideoComposition(video_);
    if (!playing_) player_->redraw();
}

void EditorModel::rebuildPreview() {
    rebuildTask_ = after(kRebuildDelay, [](EditorModel& m) {
        retire(m.services_.loop, m.rebuildTask_);
        bool resume = m.playing_ && !m.holding_ && !m.carding_;
        std::weak_ptr<EditorModel> weak = m.weak_from_this();
        // A failed rebuild keeps the old preview; it is not reported.
        spawn(reload(weak), [weak, resume](std::exception_ptr) {
            auto model = weak.lock();
            if (model && resume) model->play();
        });
    });
}

Task<void> EditorModel::reloadMedia() {
    return reload(weak_from_this());
}

Task<void> EditorModel::reload(std::weak_ptr<EditorModel> weak) {
    auto model = weak.lock();
    if (!model) co_return;
    double noted = model->clock_.time();
    model->pause();
    model->project_->setEdit(model->edit_);
    EditorServices::BuildRequest request{model->project_->folderHandle(),
                                         model->recording_,
                                         model->edit_,
                                         model->box_,
                                         previewSize(model->edit_.style.aspect),
                                         60};
    std::uint64_t generation = ++model->buildGeneration_;
    MainLoop& loop = model->services_.loop;
    auto build = model->builder();
    model.reset(); // the model may go while the builder works
    OnWorker work(
        loop, [build = std::move(build), request = std::move(request)] { return build(request); });
    CompositionBuilder::Built built = co_await work;
    model = weak.lock();
    // A build that finishes after a newer one was installed would bring back stale cuts.
    if (!model || generation <= model->installedGeneration_) co_return;
    model->installedGeneration_ = generation;
    model->installBuilt(std::move(built));
    model->seek(noted);
}

void EditorModel::installBuilt(CompositionBuilder::Built built) {
    built_ = std::move(built);
    // The new time map reaches the scene in the same step as the item that plays it.
    box_->update([&](RenderScene& scene) {
        scene.map = built_.map;
        scene.cards = false;
    });
    video_ = built_.video;
    video_.renderSize = previewSize(edit_.style.aspect);
    player_->replaceItem(PreviewItem{built_.asset, video_, built_.mix(edit_)});
}

} // namespace velmo
