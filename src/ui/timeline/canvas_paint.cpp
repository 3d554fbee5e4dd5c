// Painting the lanes: only the visible range, into a picture of the viewport that the
// playhead's moves reuse.

#include "model/timecode.h"
#include "ui/kit/theme.h"
#include "ui/timeline/lane_marks.h"
#include "ui/timeline/timeline_canvas.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace velmo::ui::timeline {
namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

void bottomLine(QPainter& p, const Row& row, double width) {
    p.fillRect(QRectF(0, row.y + row.height - 1, width, 1), Theme::line());
}

QFont rulerFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(10);
    return f;
}

} // namespace

// Renders the lanes only when the stored picture is invalid or no longer fits the viewport's size
// or pixel ratio; other paints just copy from it. The size is in device pixels: 800 by 300 points
// at ratio 2 need 1600 by 600.
void TimelineCanvas::paintEvent(QPaintEvent* event) {
    const double dpr = viewport()->devicePixelRatioF();
    const QSize size = viewport()->size() * dpr;
    if (!pictureValid_ || picture_.size() != size || picture_.devicePixelRatio() != dpr) {
        if (picture_.size() != size) picture_ = QPixmap(size);
        // Set after the possible reallocation, because a new pixmap starts with ratio 1.
        picture_.setDevicePixelRatio(dpr);
        // A new pixmap's contents are undefined and a reused one holds the last frame, so the
        // background is filled first.
        picture_.fill(palette().color(QPalette::Window));
        QPainter p(&picture_);
        render(p);
        pictureValid_ = true;
        ++renders_;
    }
    QPainter p(viewport());
    const QRect r = event->rect();
    // The target is in points but the source is in device pixels: at ratio 2, the area at 10, 20
    // of 100 by 50 is read from 20, 40 with 200 by 100.
    p.drawPixmap(r, picture_, QRectF(r.topLeft() * dpr, r.size() * dpr).toRect());
}

void TimelineCanvas::render(QPainter& p) {
    const double width = viewport()->width();
    const double height = viewport()->height();
    const double x0 = scrolled_;
    const double x1 = scrolled_ + width;
    const bool dark = Theme::current() == Appearance::dark;
    const double dpr = viewport()->devicePixelRatioF();
    // The item lanes scroll up and down under the fixed rows, never over them.
    const QRectF scrolling(0, rows_.fixed, width, std::max(0.0, height - rows_.fixed));
    auto place = [&](const Row& row) {
        // The clip is set before the translation, so it is in viewport coordinates. After the
        // translation a row can be painted at its own row.y as if nothing were scrolled.
        if (row.y >= rows_.fixed) p.setClipRect(scrolling);
        p.translate(0, rows_.top(row, scrolledDown_) - row.y);
    };
    for (const Row& row : rows_.rows) {
        const double top = rows_.top(row, scrolledDown_);
        // A scrolling row hidden behind the fixed ones is skipped too: with 60 points of fixed
        // rows, a row 30 high at 30 ends at 60 and isn't painted.
        const double from = row.y >= rows_.fixed ? rows_.fixed : 0;
        if (top + row.height <= from || top >= height) continue;
        p.save();
        place(row);
        p.save();
        // From here x is time times pps_, and x0…x1 is the visible part of that space.
        p.translate(-scrolled_, 0);
        switch (row.what) {
        case Row::What::ruler:
            paintRuler(p, row, x0, x1);
            break;
        case Row::What::activity:
            paintActivity(p, row, x0, x1);
            break;
        case Row::What::waveform:
            paintWaveform(p, row, x0, x1);
            break;
        case Row::What::items:
            paintLane(p, row, x0, x1, dark, dpr);
            break;
        }
        p.restore();
        // Drawn after the horizontal translation is undone, so the line spans the viewport at any
        // scroll position; the row's vertical shift and clip still apply.
        bottomLine(p, row, width);
        p.restore();
    }
    // The markers lie over the Speed lane only.
    if (const Row* speed = rows_.items(SegmentLane::Kind::speed)) {
        p.save();
        // Sets the same clip and shift as for the lane itself, as the loop has already restored
        // the painter. Running after the loop puts the markers above the blocks.
        place(*speed);
        p.translate(-scrolled_, 0);
        paintFreezes(p, *speed, x0, x1, dark, dpr);
        p.restore();
    }
}

void TimelineCanvas::paintRuler(QPainter& p, const Row& row, double x0, double x1) {
    static const QFont font = rulerFont();
    const double step = rulerStep(pps_);
    p.setFont(font);
    p.setPen(Theme::muted());
    const QColor tick = Theme::line2();
    for (double t : rulerTicks(std::max(duration(), 0.0), pps_, x0, x1)) {
        const double x = t * pps_;
        p.fillRect(QRectF(x, row.y + 5, 1, 13), tick);
        // Ticks less than a second apart need tenths in their labels, or neighbours would read the
        // same.
        p.drawText(QRectF(x + 4, row.y + 11 - 7, 80, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(timecode(t, step < 1)));
    }
}

void TimelineCanvas::paintActivity(QPainter& p, const Row& row, double x0, double x1) {
    const QColor bar = withAlpha(Theme::accent(), 0.35);
    for (const timeline::Box& b : activityBars(activity_, pps_, row.height, x0, x1, screenShare_))
        p.fillRect(QRectF(b.x, row.y + b.y, b.width, b.height), bar);
    // Turned on after the bars, so only the dots are smoothed. It and the brush stay set until
    // render restores the painter.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::accent());
    for (const timeline::Box& d : clickDots(clicks_, pps_, x0, x1))
        p.drawEllipse(QRectF(d.x, row.y + d.y, d.width, d.height));
}

void TimelineCanvas::paintWaveform(QPainter& p, const Row& row, double x0, double x1) {
    const QColor bar = withAlpha(Theme::caption(), 0.55);
    for (const timeline::Box& b : waveformBars(model_->waveform(), pps_, row.height, x0, x1))
        p.fillRect(QRectF(b.x, row.y + b.y, b.width, b.height), bar);
}

void TimelineCanvas::paintLane(QPainter& p, const Row& row, double x0, double x1, bool dark,
                               double dpr) {
    const LaneIndex& lane = lanes_.at(row.kind);
    const double minWidth = kBlockMinWidth / pps_;
    // The minimum goes along in seconds because a short block is drawn wider than its time: 0.02 s
    // at 100 points per second would be 2 points, but it covers 8.
    for (std::size_t i : lane.meeting(x0 / pps_, x1 / pps_, minWidth)) {
        const auto& seg = lane.segs()[i];
        // Whole device pixels keep the caps crisp.
        const double left = std::round(seg.start * pps_ * dpr) / dpr;
        const double w = std::max((seg.end - seg.start) * pps_, kBlockMinWidth);
        // Left edge and width are rounded separately: at ratio 2 a width of 20.3 points becomes
        // 20.5.
        const QRectF rect(left, row.y + kBlockTop, std::round(w * dpr) / dpr, kBlockHeight);
        art_.paintBlock(p, rect, row.kind, isSelected(row.kind, seg.id), dark, dpr);
        art_.paintLabel(p, rect, seg.label, row.kind, dark);
    }
}

void TimelineCanvas::paintFreezes(QPainter& p, const Row& row, double x0, double x1, bool dark,
                                  double dpr) {
    const auto& selection = model_->selection();
    for (const Freeze& f : model_->edit().freezes) {
        const double x = f.at * pps_ - kMarkerLead;
        // Tests the marker's whole width including its lead, so a marker whose time is just past
        // the right edge still shows its first points.
        if (x > x1 || x + art_.freezeWidth(f.duration) < x0) continue;
        const bool selected =
            selection && *selection == EditorSelection{TimelineLane::freeze, f.id};
        art_.paintFreeze(p, QPointF(std::round(x * dpr) / dpr, row.y + kMarkerTop), f.duration,
                         selected, dark, dpr);
    }
}

} // namespace velmo::ui::timeline
