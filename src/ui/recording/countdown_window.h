#pragma once

// The big number counted down in the middle of the recorded screen before capture starts.
// Clicks pass through it. It leaves the screen as soon as its last second is over, so that it
// is gone before the first frame is written.
//
// Threads: main thread.

#include <QWidget>

namespace velmo::ui {

class CountdownWindow final : public QWidget {
public:
    explicit CountdownWindow(bool translucent, QWidget* parent = nullptr);
    void setNumber(int n);
    int number() const { return n_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int n_ = 0;
    bool translucent_;
};

} // namespace velmo::ui
