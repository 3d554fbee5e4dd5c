/*
 * Forwards the model's change notices without their field, keeping each Subscription in a map
 * under its token until stopObserving() erases it.
 */
#include "ui/shell/model_editor.h"

#include <utility>

namespace velmo::ui {

ModelEditor::ModelEditor(std::shared_ptr<EditorModel> model, std::shared_ptr<PreviewPoster> poster)
    : model_(std::move(model)), poster_(std::move(poster)) {}

int ModelEditor::observe(std::function<void()> changed) {
    const int token = nextToken_++;
    subscriptions_.emplace(
        token, model_->observe([changed = std::move(changed)](EditorModel::Field) { changed(); }));
    return token;
}

} // namespace velmo::ui
