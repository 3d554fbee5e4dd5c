#pragma once

// The teleprompter of the control panel: the notes in large type moving up at `speed` pixels
// a second of recorded time, with a reading mark at 30 % of the height. The position is a pure
// function of the elapsed time, so the text stands still while the recording is paused and
// past its end simply leaves at the top.
//
// Threads: main thread.

#include <QString>
#include <QWidget>

namespace velmo::ui {

class Prompter final : public QWidget {
public:
    explicit Prompter(QWidget* parent = nullptr);
    void setNotes(const QString& notes);
    void setSpeed(double speed);
    void setElapsed(double seconds);
    // Where the first line starts, from the top.
    double textTop() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString notes_;
    double speed_ = 40;
    double elapsed_ = 0;
};

} // namespace velmo::ui
