#pragma once

// The shell's OpenEditor over the editor model: what the menus, the quit path and the library
// screen ask of the open take, answered by the real EditorModel. Editor views reach the model
// itself through model().
//
// Threads: main thread, as the model.

#include "editor/editor_model.h"
#include "ui/shell/open_editor.h"

#include <map>
#include <memory>
#include <utility>

namespace velmo::ui {

class PreviewPoster;

class ModelEditor final : public OpenEditor {
public:
    // `poster`: what its preview shows until the first frame (none: black).
    explicit ModelEditor(std::shared_ptr<EditorModel> model,
                         std::shared_ptr<PreviewPoster> poster = {});

    const std::shared_ptr<EditorModel>& model() const { return model_; }
    // The poster, handed to the one preview that shows it; none after.
    std::shared_ptr<PreviewPoster> takePoster() { return std::exchange(poster_, nullptr); }

    bool flushEdits() override { return model_->flushEdits(); }
    std::optional<std::string> saveError() const override { return model_->saveError(); }
    bool canUndo() const override { return model_->canUndo(); }
    bool canRedo() const override { return model_->canRedo(); }
    // The menus re-check before calling, but a stale enabling must still do nothing.
    void undo() override {
        if (model_->canUndo()) model_->undo();
    }
    void redo() override {
        if (model_->canRedo()) model_->redo();
    }
    void showExport() override { model_->setShowExport(true); }
    std::filesystem::path folder() const override { return model_->project().folder(); }

    int observe(std::function<void()> changed) override;
    void stopObserving(int token) override { subscriptions_.erase(token); }

private:
    std::shared_ptr<EditorModel> model_;
    std::shared_ptr<PreviewPoster> poster_;
    std::map<int, Subscription> subscriptions_;
    int nextToken_ = 1;
};

} // namespace velmo::ui
