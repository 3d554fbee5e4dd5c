/*
 * Opens one export sheet when the model's showExport turns on, and turns it off again when that
 * sheet closes.
 */
#include "ui/editor/export_presenter.h"

#include "ui/kit/sheet.h"

namespace velmo::ui {

ExportPresenter::ExportPresenter(QWidget* window, std::shared_ptr<EditorModel> model,
                                 Settings& settings, ExportSheet::Services services)
    : window_(window), model_(std::move(model)), settings_(settings),
      services_(std::move(services)) {
    observer_ = model_->observe([this](EditorModel::Field field) {
        if (field == EditorModel::Field::showExport) update();
    });
    // The flag may already be on when the presenter is made.
    update();
}

void ExportPresenter::update() {
    if (!model_->showExport() || sheet_) return;
    sheet_ = new ExportSheet(model_, settings_, services_, window_);
    // Weak, so the closing callback itself does not own the model.
    std::weak_ptr<EditorModel> weak = model_;
    openSheet(window_, sheet_, [weak] {
        if (auto model = weak.lock()) model->setShowExport(false);
    });
}

} // namespace velmo::ui
