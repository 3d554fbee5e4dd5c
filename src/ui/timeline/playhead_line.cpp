/*
 * Draws a marker in a narrow widget that is moved, not redrawn, as time passes. Each placement
 * turns a time into an x in the viewport and takes over the parent's height if that has changed.
 */
#include "ui/timeline/playhead_line.h"

#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velmo::ui::timeline {

PlayheadLine::PlayheadLine(QWidget* viewport) : QWidget(viewport) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(12, viewport->height());
}

void PlayheadLine::place(double time, double pps, double scrolled) {
    time_ = time;
    // Six is half the widget's width, which centres the stem on the time: 10 s at 50 points a
    // second, scrolled by 200, gives 294, with the stem around 300.
    const double x = time * pps - 6 - scrolled;
    if (!std::isfinite(x)) return;
    // The clamp keeps the rounded value within an int.
    const int left = static_cast<int>(std::lround(std::clamp(x, -1e6, 1e6)));
    if (left != pos().x()) move(left, 0);
    if (height() != parentWidget()->height()) resize(12, parentWidget()->height());
}

void PlayheadLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(12, 0);
    path.lineTo(7, 6);
    path.lineTo(7, h);
    path.lineTo(5, h);
    path.lineTo(5, 6);
    path.closeSubpath();
    p.fillPath(path, Theme::accent());
}

} // namespace velmo::ui::timeline
