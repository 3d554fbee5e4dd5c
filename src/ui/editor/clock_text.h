#pragma once

// The playhead time as text ("1:05.3"), following the editor's clock on its own so that playback
// redraws only this label, and only when the shown text changes (at most ten times a second).
//
// Threads: main thread.

#include "editor/play_clock.h"

#include <QLabel>

namespace velmo::ui {

class ClockText : public QLabel {
public:
    explicit ClockText(PlayClock& clock, QWidget* parent = nullptr);

private:
    void show(double seconds);
    Subscription subscription_;
};

} // namespace velmo::ui
