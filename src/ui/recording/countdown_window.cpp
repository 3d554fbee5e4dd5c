#include "ui/recording/countdown_window.h"

#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"
#include "ui/recording/recording_layout.h"
#include "ui/recording/recording_windows.h"

#include <QPainter>

namespace velmo::ui {

namespace {

constexpr double kRadius = 44;

} // namespace

CountdownWindow::CountdownWindow(bool translucent, QWidget* parent)
    : QWidget(parent), translucent_(translucent) {
    makeOverlay(*this, translucent, true);
    const int side = static_cast<int>(recording_layout::kCountdownSide);
    setFixedSize(side, side);
    if (!translucent) setMask(maskOf(size(), roundedShape(QSizeF(size()), kRadius)));
    QFont f = font();
    f.setPixelSize(120);
    f.setWeight(QFont::Black);
    setFont(f);
}

void CountdownWindow::setNumber(int n) {
    n_ = n;
    // What a screen reader (or a window list) says: the panel's own text.
    setWindowTitle(i18n("Starting in %1…").arg(n));
    setAccessibleName(QString::number(n));
    update();
}

void CountdownWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Black at 0.72 where it can be blended; a near-black of the same weight where it cannot.
    QColor back = translucent_ ? QColor(0, 0, 0, 184) : QColor(28, 28, 30);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawPath(roundedShape(QSizeF(size()), kRadius));
    p.setPen(Theme::accent());
    p.drawText(rect(), Qt::AlignCenter, QString::number(n_));
}

} // namespace velmo::ui
