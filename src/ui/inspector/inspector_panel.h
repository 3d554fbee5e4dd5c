#pragma once

// The editor's side panel: a tab picker (Look, Motion, Draw, Text, Media) over a scrolling column
// with the sections of the chosen tab. It keeps no copy of the take: every control reads the
// open take's edit from the model and writes it back through the edit bindings, and the panel
// re-reads the shown tab whenever the model announces a change. When the selection changes the
// panel turns to the tab that edits that kind of item.
//
// Threads: main thread.

#include "ui/inspector/inspector_context.h"
#include "ui/kit/controls.h"

#include <QWidget>
#include <array>
#include <memory>

class QScrollArea;

namespace velmo::ui {

class PictureWatch;
class RowColumn;

class InspectorPanel final : public QWidget {
public:
    InspectorPanel(std::shared_ptr<EditorModel> model, InspectorServices services,
                   QWidget* parent = nullptr);
    ~InspectorPanel() override;

    int tab() const { return tab_; }
    void setTab(int tab);
    // The column of a tab's sections.
    RowColumn* page(int tab) const;
    InspectorContext& context() const { return *context_; }
    // Re-reads the shown tab from the model.
    void refresh();

private:
    void changed(EditorModel::Field field);

    std::unique_ptr<InspectorContext> context_;
    Segmented<int>* picker_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::array<RowColumn*, 5> pages_{};
    int tab_ = 0;
    PictureWatch* pictures_ = nullptr;
    Subscription subscription_;
};

} // namespace velmo::ui
