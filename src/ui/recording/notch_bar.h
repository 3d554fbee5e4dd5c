#pragma once

// The black bar at the top of the screen while recording: a state dot, the running time, and
// pause and stop. X has no camera housing to wrap, so it is a short bar centred at the top of
// the screen's free area. It takes clicks but never the keyboard.
//
// Threads: main thread.

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace velmo {
class Recorder;
class Settings;
} // namespace velmo

namespace velmo::ui {

class RecorderSignals;
class StatusDot;

class NotchBar final : public QWidget {
public:
    NotchBar(Recorder& recorder, RecorderSignals& events, std::function<void()> onStop,
             bool translucent, QWidget* parent = nullptr);

    // velmo.notchBar: the stored yes or no, on when nothing (or no yes or no) is stored.
    static bool enabled(const Settings& settings);

    StatusDot* dot() const { return dot_; }
    QLabel* time() const { return time_; }
    QToolButton* pauseButton() const { return pause_; }
    QToolButton* stopButton() const { return stop_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();

    Recorder& recorder_;
    std::function<void()> onStop_;
    bool translucent_;
    StatusDot* dot_;
    QLabel* time_;
    QToolButton* pause_;
    QToolButton* stop_;
};

} // namespace velmo::ui
