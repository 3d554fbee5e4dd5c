#pragma once

// The badge that shows which after-recording automation step runs now, in the panel look. The
// library and the editor place it over their content; it takes no space while nothing runs.
//
// Threads: main thread.

#include "ui/kit/panel_look.h"

class QLabel;

namespace velmo::ui {

class AppState;

class AutomationStatus : public PanelFrame {
public:
    explicit AutomationStatus(AppState& app, QWidget* parent = nullptr);
    QString text() const;

private:
    void follow();
    AppState& app_;
    QLabel* label_;
};

} // namespace velmo::ui
