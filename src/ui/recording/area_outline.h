#pragma once

// A thin accent-coloured line just outside a recorded area: its window is the area grown by 4
// pixels, cut to a ring with a mask, so no pixel of the area is covered and clicks inside the
// area reach the windows below. Clicks on the line pass through too.
//
// Threads: main thread.

#include <QPainterPath>
#include <QWidget>

namespace velmo::ui {

class AreaOutline final : public QWidget {
public:
    // `area` in this desktop's coordinates.
    explicit AreaOutline(const QRect& area, bool translucent, QWidget* parent = nullptr);

    // The line: a rounded rectangle of radius 6, 1 pixel inside the window's edges, 2 wide.
    static QPainterPath ring(QSizeF window);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace velmo::ui
