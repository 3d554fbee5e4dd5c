#pragma once

// The playhead time as text ("1:00.0"), changed only when the shown text changes, so at most
// ten times a second. The transport bar sets its font.
//
// Threads: main thread.

#include "editor/editor_model.h"

#include <QLabel>
#include <memory>

namespace velmo::ui::timeline {

class ClockText final : public QLabel {
public:
    explicit ClockText(std::shared_ptr<EditorModel> model, QWidget* parent = nullptr);

private:
    void display(double time);
    std::shared_ptr<EditorModel> model_; // keeps the clock alive
    Subscription ticks_;
};

} // namespace velmo::ui::timeline
