#pragma once

// The full-screen area picker over a picture of one screen, taking the keyboard and the
// mouse until the user confirms an area (Return, keypad Enter or a double-click) or cancels
// (Escape). The rules live in AreaSelection.
//
// Threads: main thread.

#include "model/geometry.h"
#include "ui/recording/area_selection.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>

class QScreen;

namespace velmo::ui {

class AreaPicker final : public QWidget {
public:
    using Done = std::function<void(std::optional<Rect>)>;

    // Covers `screen`; `start` and the result are X pixels relative to the screen's top-left
    // corner. `done` runs once, after the picker has left the screen. The picture shown is
    // `picture` (the desktop's, where we can't read the screen ourselves), else one read from
    // the screen now.
    static AreaPicker* pick(QScreen* screen, std::optional<Rect> start, Done done,
                            QImage picture = {});

    const AreaSelection& selection() const { return selection_; }
    // The screen beneath as it is now, where it can be read live.
    void showPicture(const QImage& picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AreaPicker(QScreen* screen, std::optional<Rect> start, Done done, QImage picture);
    void finishIfDone();
    double scale() const;

    bool managed_; // a window the desktop manages, not one that grabs the keyboard
    QPixmap picture_;
    AreaSelection selection_;
    std::optional<Rect> start_; // as given, so an unchanged start comes back exactly
    Done done_;
    bool delivered_ = false;
};

} // namespace velmo::ui
