/*
 * Paints a column of lane names from the rows last given to it, shifted by the value of a linked
 * scroll bar. The link works both ways: the bar's changes repaint the column, and wheel events
 * over the column go to the bar. Without a bar the titles are drawn unscrolled.
 */
#include "ui/timeline/lane_titles.h"

#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace velmo::ui::timeline {

LaneTitles::LaneTitles(QWidget* parent) : QWidget(parent) {
    setFixedWidth(static_cast<int>(kTitleWidth));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
}

void LaneTitles::setRows(const Rows& rows) {
    rows_ = rows;
    update();
}

void LaneTitles::scrollWith(QScrollBar* bar) {
    bar_ = bar;
    // qOverload picks the update() that takes no arguments; the bar's new value is dropped here
    // and read again when painting.
    connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

void LaneTitles::wheelEvent(QWheelEvent* event) {
    if (bar_)
        QCoreApplication::sendEvent(bar_, event);
    else
        QWidget::wheelEvent(event);
}

QString LaneTitles::title(const Row& row) {
    switch (row.what) {
    case Row::What::ruler:
        return {};
    case Row::What::activity:
        return i18n("Activity");
    case Row::What::waveform:
        return i18n("Audio");
    case Row::What::items:
        return i18n(SegmentLane::title(row.kind));
    }
    return {};
}

void LaneTitles::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Theme::muted());
    const double down = bar_ ? bar_->value() : 0;
    for (const Row& row : rows_.rows) {
        // Saved and restored per row, so that one row's clip does not reach the next.
        p.save();
        // Item lanes' titles scroll with them, under the fixed rows' titles.
        if (row.y >= rows_.fixed)
            p.setClipRect(QRectF(0, rows_.fixed, width(), std::max(0.0, height() - rows_.fixed)));
        // Starting at 12, a width of width() - 13 ends one point before the edge, clear of the
        // dividing line.
        p.drawText(QRectF(12, rows_.top(row, down), width() - 13, row.height),
                   Qt::AlignLeft | Qt::AlignVCenter, title(row));
        p.restore();
    }
    p.fillRect(QRectF(width() - 1, 0, 1, height()), Theme::line());
}

} // namespace velmo::ui::timeline
