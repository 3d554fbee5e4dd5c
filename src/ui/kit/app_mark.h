#pragma once

// The application's mark, drawn in code at any size: a blue rounded square with a white
// viewfinder (four corner brackets around a ring with a dot). Decoration only.

#include <QIcon>
#include <QImage>
#include <QWidget>

class QPainter;

namespace velmo::ui {

// Draws the mark into the square `rect` (its width is the edge length).
void paintAppMark(QPainter& painter, const QRectF& rect);

// The mark on a transparent square of `size` × `size` device pixels.
QImage appMarkImage(int size);

// The mark at the usual icon sizes, for window and tray icons. Main thread.
QIcon appMarkIcon();

// Starts painting appMarkIcon()'s sizes on a thread of its own, for a start that has other work
// before its first window; appMarkIcon() then waits for them. Main thread, once.
void paintAppMarkAhead();

// A square widget of `size` points showing the mark; hidden from accessibility.
class AppMark : public QWidget {
public:
    explicit AppMark(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace velmo::ui
