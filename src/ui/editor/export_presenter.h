#pragma once

// Shows the export sheet over the editor window while the model's showExport is on: a new
// sheet each time it turns on, and showExport off again once the sheet is closed.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/editor/export_sheet.h"

#include <QPointer>
#include <memory>

class QWidget;

namespace velmo::ui {

class ExportPresenter {
public:
    ExportPresenter(QWidget* window, std::shared_ptr<EditorModel> model, Settings& settings,
                    ExportSheet::Services services = {});

    // The sheet on screen, if any.
    ExportSheet* sheet() const { return sheet_; }

private:
    void update();

    QWidget* window_;
    std::shared_ptr<EditorModel> model_;
    Settings& settings_;
    ExportSheet::Services services_;
    QPointer<ExportSheet> sheet_;
    Subscription observer_;
};

} // namespace velmo::ui
