#pragma once

// The recording actions' services in the running application: still takes in the library, the
// stored automation and its steps, and bringing the main window to the front.

#include "ui/shell/recording_actions.h"

class QWidget;

namespace velmo::ui {

class AppState;

RecordingActions::Services standardRecordingServices(AppState& app, QWidget& window);

} // namespace velmo::ui
