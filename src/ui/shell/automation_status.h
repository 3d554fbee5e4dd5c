#pragma once

// The badge that shows which after-recording automation step runs now, in the panel look. The
// library and the editor place it over their content; it takes no space while nothing runs.
// The editor's badge also says when a video is being imported, which the library's Import
// button says there.
//
// Threads: main thread.

#include "ui/kit/panel_look.h"

class QLabel;

namespace velmo::ui {

class AppState;

class AutomationStatus : public PanelFrame {
public:
    enum class Imports { hidden, shown };
    explicit AutomationStatus(AppState& app, QWidget* parent = nullptr,
                              Imports imports = Imports::hidden);
    QString text() const;

private:
    void follow();
    AppState& app_;
    Imports imports_;
    QLabel* label_;
};

} // namespace velmo::ui
