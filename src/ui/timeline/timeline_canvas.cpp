/*
 * Shows the take's lanes in a scroll area and keeps what it derives from the model: an index per
 * lane, the rows, the scale and the scroll offsets. A model change ends in a full rebuild, the
 * move of one block, or a repaint; a rebuild runs on into relayout, which sets the scale, scroll
 * ranges and playhead and then invalidates. Clock ticks just move the playhead and may scroll
 * after it. Accessible items are numbered block by block down the lanes, then freezes, then the
 * waveform, and the item methods all depend on that order.
 */
#include "ui/timeline/timeline_canvas.h"

#include "model/timecode.h"
#include "ui/kit/i18n.h"
#include "ui/kit/painted_items.h"
#include "ui/timeline/playhead_line.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace velmo::ui::timeline {

// The lanes' viewport: hands its painted blocks and markers to accessibility.
class LanesViewport final : public QWidget, public PaintedItems {
public:
    explicit LanesViewport(TimelineCanvas* canvas) : canvas_(canvas) {
        // Mouse moves arrive even with no button held.
        setMouseTracking(true);
        setAccessibleName(i18n("Timeline lanes"));
    }
    int paintedCount() const override { return canvas_->itemCount(); }
    QString paintedName(int index) const override { return canvas_->itemName(index); }
    QRect paintedRect(int index) const override { return canvas_->itemRect(index); }
    bool paintedSelected(int index) const override { return canvas_->itemSelected(index); }
    void pressPainted(int index) override { canvas_->pressItem(index); }
    void changed() { paintedChanged(this); }

private:
    // A plain back pointer: setViewport makes the canvas the owner of this widget.
    TimelineCanvas* canvas_;
};

TimelineCanvas::TimelineCanvas(std::shared_ptr<EditorModel> model, double laneH, QWidget* parent)
    : QAbstractScrollArea(parent), model_(std::move(model)), laneH_(laneH) {
    installPaintedItemsAccessibility();
    viewport_ = new LanesViewport(this);
    setViewport(viewport_);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setFixedHeight(static_cast<int>(kSpareHeight));
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setFixedWidth(static_cast<int>(kSpareHeight));
    verticalScrollBar()->setSingleStep(static_cast<int>(laneH_));
    // Qt no longer clears the background first, so painting has to cover the whole viewport.
    viewport_->setAttribute(Qt::WA_OpaquePaintEvent);
    playhead_ = new PlayheadLine(viewport_);
    pendingClick_.setSingleShot(true);
    connect(&pendingClick_, &QTimer::timeout, this, [this] {
        // No second click came: clear the selection and move the playhead there.
        model_->setSelection(std::nullopt);
        model_->seek(pendingTime_);
    });

    const Recording& recording = model_->project().recording;
    // Copies, sorted by time because activityBars and clickDots binary-search them. The stable
    // sort keeps samples of equal time in their recorded order, and the recording itself is left
    // alone.
    activity_ = recording.activity;
    screenShare_ = recording.screenShare.value_or(1);
    std::stable_sort(activity_.begin(), activity_.end(),
                     [](const Activity& a, const Activity& b) { return a.t < b.t; });
    clicks_ = recording.clicks;
    std::stable_sort(clicks_.begin(), clicks_.end(),
                     [](const Click& a, const Click& b) { return a.t < b.t; });

    modelSub_ = model_->observe([this](EditorModel::Field f) { modelChanged(f); });
    clockSub_ = model_->clock().observe([this](double t) { tick(t); });
    // Lanes, rows and scale are filled here for the first time.
    rebuild();
}

TimelineCanvas::~TimelineCanvas() = default;

double TimelineCanvas::duration() const {
    return model_->project().recording.duration;
}

double TimelineCanvas::contentWidth() const {
    return timeline::contentWidth(pps_, std::max(duration(), 0.0));
}

void TimelineCanvas::setZoomLevel(double level) {
    // A level that is not finite would spread through pps_ to every position. The lanes hold
    // seconds, not points, so a new level needs a relayout but no rebuild.
    if (!std::isfinite(level) || level == zoomLevel_) return;
    zoomLevel_ = level;
    relayout();
}

void TimelineCanvas::setShowAllTracks(bool all) {
    if (all == showAllTracks_) return;
    showAllTracks_ = all;
    rebuild();
}

void TimelineCanvas::scrollTo(double x) {
    // The bar holds whole points and limits the value to its range; scrolled_ follows through
    // scrollContentsBy.
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(std::max(x, 0.0))));
}

void TimelineCanvas::modelChanged(EditorModel::Field field) {
    switch (field) {
    case EditorModel::Field::edit:
        // An edit that is not this drag's own (an undo, a command) ends the drag with nothing.
        if (gesture_ && gesture_->dragging && !writing_) gesture_->abandoned = true;
        // The cheap path for a drag's own writes, which would otherwise rebuild every lane on each
        // mouse move.
        if (writing_) {
            // A drag changes one item's range (or a freeze's time): the lanes shown stay.
            auto lane = moved_ ? lanes_.find(moved_->kind) : lanes_.end();
            // With no moved_ there is no index to change, since freezeRect reads freezes from the
            // model. If the lane or the id is not found, control falls through to the rebuild.
            if (!moved_ || (lane != lanes_.end() &&
                            lane->second.move(moved_->id, moved_->start, moved_->end))) {
                viewport_->changed();
                invalidate();
                break;
            }
        }
        rebuild();
        break;
    case EditorModel::Field::waveform:
        rebuild();
        break;
    case EditorModel::Field::selection:
        invalidate();
        break;
    default:
        break;
    }
}

// Refills kinds_, lanes_ and rows_ together. item() looks up each of kinds_ with lanes_.at, which
// throws if the two ever differ.
void TimelineCanvas::rebuild() {
    const Edit& edit = model_->edit();
    auto kinds = shownKinds(edit, showAllTracks_);
    lanes_.clear();
    for (auto kind : kinds)
        lanes_.emplace(kind, LaneIndex(SegmentLane::segs(edit, kind)));
    const Rows next = timeline::rows(hasWaveform(), kinds, laneH_);
    // The height, the scroll bar policy and rowsChanged are touched only when the rows differ, so
    // an edit inside a lane causes no new layout around the canvas.
    const bool moved = next.rows != rows_.rows;
    kinds_ = std::move(kinds);
    rows_ = next;
    if (moved) {
        // Lanes past the ones in view scroll up and down.
        setVerticalScrollBarPolicy(rows_.lanes > rows_.shown ? Qt::ScrollBarAlwaysOn
                                                             : Qt::ScrollBarAlwaysOff);
        setFixedHeight(static_cast<int>(std::ceil(rows_.height)));
        emit rowsChanged();
    }
    viewport_->changed();
    relayout();
}

void TimelineCanvas::relayout() {
    // Set before the bars: a new range can move a bar's value and so call scrollContentsBy, which
    // places the playhead with pps_.
    pps_ = pointsPerSecond(viewport_->width(), std::max(duration(), 0.0), zoomLevel_);
    const double content = contentWidth();
    auto* bar = horizontalScrollBar();
    bar->setPageStep(viewport_->width());
    // Rounded up so that the last fraction of a point can be reached: content of 3000.4 in a view
    // of 800 gives a range to 2201.
    bar->setRange(0, std::max(0, static_cast<int>(std::ceil(content - viewport_->width()))));
    // Read after setRange, which may have pulled the value back into a shorter range.
    scrolled_ = bar->value();
    auto* lanes = verticalScrollBar();
    // The fixed rows do not scroll, so a page is the height below them, and at least 1 in a very
    // low viewport.
    lanes->setPageStep(std::max(1, viewport_->height() - static_cast<int>(rows_.fixed)));
    lanes->setRange(0, std::max(0, static_cast<int>(std::ceil(rows_.lanes - viewport_->height()))));
    scrolledDown_ = lanes->value();
    playhead_->place(model_->clock().time(), pps_, scrolled_);
    invalidate();
}

void TimelineCanvas::invalidate() {
    // Both steps are needed: the flag marks the kept picture as stale, and update() schedules the
    // paint. Several calls before that paint merge into one.
    pictureValid_ = false;
    viewport_->update();
}

void TimelineCanvas::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scale depends on the viewport's width, so a resize changes every x.
    relayout();
}

void TimelineCanvas::scrollContentsBy(int, int) {
    // The distances passed in are ignored; reading the bars again keeps the offsets from drifting.
    // The playhead keeps the time it was last given.
    scrolled_ = horizontalScrollBar()->value();
    scrolledDown_ = verticalScrollBar()->value();
    playhead_->place(playhead_->time(), pps_, scrolled_);
    invalidate();
}

void TimelineCanvas::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        art_.clear();
        invalidate();
    }
    QAbstractScrollArea::changeEvent(event);
}

void TimelineCanvas::wheelEvent(QWheelEvent* event) {
    // The lanes only scroll sideways: the ordinary wheel scrolls time too.
    QCoreApplication::sendEvent(horizontalScrollBar(), event);
}

void TimelineCanvas::tick(double time) {
    // Moving the playhead repaints no lane. If followScroll asks for a new offset, scrollTo leads
    // to scrollContentsBy, which places the playhead again.
    playhead_->place(time, pps_, scrolled_);
    if (auto to = followScroll(time, pps_, scrolled_, viewport_->width(), model_->playing()))
        scrollTo(*to);
}

bool TimelineCanvas::isSelected(SegmentLane::Kind kind, const Uuid& id) const {
    const auto& s = model_->selection();
    return s && *s == SegmentLane::selection(kind, id);
}

// In viewport points, and empty when the lane is hidden or the id unknown. At 50 points a second,
// scrolled by 100, a block from 4 to 4.01 s starts at x 100 and is 0.5 wide, or kBlockMinWidth if
// that is more.
QRectF TimelineCanvas::blockRect(SegmentLane::Kind kind, const Uuid& id) const {
    const Row* row = rows_.items(kind);
    auto lane = lanes_.find(kind);
    if (!row || lane == lanes_.end()) return {};
    for (const auto& seg : lane->second.segs())
        if (seg.id == id)
            return QRectF(seg.start * pps_ - scrolled_, rows_.top(*row, scrolledDown_) + kBlockTop,
                          std::max((seg.end - seg.start) * pps_, kBlockMinWidth), kBlockHeight);
    return {};
}

// A freeze sits at one moment of the recording, so its marker's width comes from art_ and does not
// grow with the scale.
QRectF TimelineCanvas::freezeRect(const Uuid& id) const {
    const Row* row = rows_.items(SegmentLane::Kind::speed);
    if (!row) return {};
    for (const auto& f : model_->edit().freezes)
        if (f.id == id)
            return QRectF(f.at * pps_ - kMarkerLead - scrolled_,
                          rows_.top(*row, scrolledDown_) + kMarkerTop, art_.freezeWidth(f.duration),
                          kMarkerHeight);
    return {};
}

// --- Accessible items

int TimelineCanvas::itemCount() const {
    std::size_t n = 0;
    for (const auto& [kind, lane] : lanes_)
        n += lane.segs().size();
    // Freezes count only while the Speed row that carries them is there.
    if (rows_.items(SegmentLane::Kind::speed)) n += model_->edit().freezes.size();
    if (waveformRow()) ++n;
    return static_cast<int>(n);
}

const Row* TimelineCanvas::waveformRow() const {
    for (const Row& row : rows_.rows)
        if (row.what == Row::What::waveform) return &row;
    return nullptr;
}

bool TimelineCanvas::isWaveformItem(int index) const {
    // The waveform is counted last, so its index is the final one. The methods below test for it
    // because item() would report it as a freeze.
    return waveformRow() && index == itemCount() - 1;
}

// With lanes of 3 and 2 blocks, index 4 is block 1 of the second lane and index 5 is freeze 0.
// Anything past the blocks comes back as a freeze, so callers check the index against the freezes.
// The lane pointer holds only until the next rebuild.
TimelineCanvas::Item TimelineCanvas::item(int index) const {
    auto left = static_cast<std::size_t>(std::max(index, 0));
    for (auto kind : kinds_) {
        const LaneIndex& lane = lanes_.at(kind);
        if (left < lane.segs().size()) return Item{&lane, kind, left, false};
        left -= lane.segs().size();
    }
    return Item{nullptr, SegmentLane::Kind::speed, left, true};
}

QString TimelineCanvas::itemName(int index) const {
    if (isWaveformItem(index)) return i18n("Audio waveform");
    const Item it = item(index);
    if (it.freeze) {
        const auto& freezes = model_->edit().freezes;
        if (it.index >= freezes.size()) return {};
        const auto& f = freezes[it.index];
        return i18n("Freeze frame, %1 seconds at %2")
            .arg(numberText("%g", f.duration), QString::fromStdString(timecode(f.at, true)));
    }
    const auto& seg = it.lane->segs()[it.index];
    return i18n("%1, %2 to %3")
        .arg(QString::fromStdString(seg.label), QString::fromStdString(timecode(seg.start, true)),
             QString::fromStdString(timecode(seg.end, true)));
}

QRect TimelineCanvas::itemRect(int index) const {
    const Item it = item(index);
    QRectF r;
    if (const Row* row = waveformRow(); row && isWaveformItem(index)) {
        // The row spans the whole content, starting left of the view when scrolled, and is cut to
        // the visible part below.
        r = QRectF(-scrolled_, rows_.top(*row, scrolledDown_), contentWidth(), row->height);
    } else if (it.freeze) {
        const auto& freezes = model_->edit().freezes;
        if (it.index < freezes.size()) r = freezeRect(freezes[it.index].id);
    } else {
        r = blockRect(it.kind, it.lane->segs()[it.index].id);
    }
    // Blocks and freezes lie on item lanes, which scroll under the fixed rows.
    QRectF area(viewport_->rect());
    if (!isWaveformItem(index)) area.setTop(rows_.fixed);
    const QRectF shown = r.intersected(area);
    // toAlignedRect rounds outwards, so a sliver less than a point wide still gets a rectangle; an
    // item out of view gets an empty one.
    return shown.isEmpty() ? QRect() : shown.toAlignedRect();
}

bool TimelineCanvas::itemSelected(int index) const {
    if (isWaveformItem(index)) return false;
    const Item it = item(index);
    if (it.freeze) {
        const auto& freezes = model_->edit().freezes;
        const auto& s = model_->selection();
        // Freezes have a selection lane of their own, although they are drawn on the Speed row.
        return it.index < freezes.size() && s &&
               *s == EditorSelection{TimelineLane::freeze, freezes[it.index].id};
    }
    return isSelected(it.kind, it.lane->segs()[it.index].id);
}

void TimelineCanvas::pressItem(int index) {
    if (isWaveformItem(index)) return;
    const Item it = item(index);
    if (it.freeze) {
        const auto& freezes = model_->edit().freezes;
        if (it.index >= freezes.size()) return;
        // A copy, so that f.at stays valid after setSelection, whatever its observers do to the
        // list.
        const Freeze f = freezes[it.index];
        model_->setSelection(EditorSelection{TimelineLane::freeze, f.id});
        model_->seek(f.at);
        return;
    }
    // A block's default action selects it without seeking.
    model_->setSelection(SegmentLane::selection(it.kind, it.lane->segs()[it.index].id));
}

} // namespace velmo::ui::timeline
