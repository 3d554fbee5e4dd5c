#pragma once

// The playhead mark over every lane: a 12-point head narrowing to a 2-point stem. A small child
// widget of the lanes' viewport, moved on each clock tick, so that playback never repaints a
// lane; clicks pass through it to the lanes.
//
// Threads: main thread.

#include <QWidget>

namespace velmo::ui::timeline {

class PlayheadLine final : public QWidget {
public:
    explicit PlayheadLine(QWidget* viewport);

    // The playhead at `time` with the scale and the lanes' scroll offset (points).
    void place(double time, double pps, double scrolled);
    double time() const { return time_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double time_ = 0;
};

} // namespace velmo::ui::timeline
