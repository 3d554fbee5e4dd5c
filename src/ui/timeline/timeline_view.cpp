/*
 * Stacks the finished strip, a divider, a caption and the lanes in one column, and passes zoom and
 * scroll calls on to the canvas, which holds that state. The canvas's rowsChanged keeps the
 * titles' rows and height equal to its own, and edit notifications from the model show or hide the
 * strip with its divider and caption. scaleChanged follows a zoom or a resize, so that listeners
 * can read the new scale.
 */
#include "ui/timeline/timeline_view.h"

#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"
#include "ui/timeline/finished_strip.h"
#include "ui/timeline/lane_titles.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui/timeline/timeline_layout.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo::ui::timeline {
namespace {

// A 1-point line in the theme's line colour.
class Line final : public QWidget {
public:
    Line() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::line()); }
};

} // namespace

// The child widgets are made without a parent; adding them to column_, or to the lanes layout that
// joins it, makes this view their owner.
TimelineView::TimelineView(std::shared_ptr<EditorModel> model, double laneH, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setAccessibleName(i18n("Timeline"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 8, 8, 8);
    column_->setSpacing(0);

    strip_ = new FinishedStrip(model_);
    column_->addWidget(strip_);
    divider_ = new Line;
    column_->addWidget(divider_);
    caption_ = new QLabel(i18n("Recording edits"));
    QFont small = caption_->font();
    small.setPixelSize(10);
    caption_->setFont(small);
    Theme::tint(caption_, QPalette::WindowText, Theme::muted);
    caption_->setContentsMargins(12, 4, 12, 0);
    column_->addWidget(caption_);

    column_->addWidget(new Line);
    auto* lanes = new QHBoxLayout;
    lanes->setSpacing(0);
    titles_ = new LaneTitles;
    canvas_ = new TimelineCanvas(model_, laneH);
    lanes->addWidget(titles_);
    lanes->addWidget(canvas_, 1);
    column_->addLayout(lanes);
    column_->addStretch(1);
    // As high as its rows: the preview above takes the rest of the window.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // The first fill is done by hand, because the connection below only brings later changes. Rows
    // and height go together, or the titles would stop lining up with the lanes.
    titles_->setRows(canvas_->rows());
    titles_->setFixedHeight(canvas_->height());
    titles_->scrollWith(canvas_->verticalScrollBar());
    connect(canvas_, &TimelineCanvas::rowsChanged, this, [this] {
        titles_->setRows(canvas_->rows());
        titles_->setFixedHeight(canvas_->height());
    });
    modelSub_ = model_->observe([this](EditorModel::Field f) {
        if (f == EditorModel::Field::edit) editChanged();
    });
    // Gives the strip, divider and caption their first visibility, which would otherwise wait for
    // an edit.
    editChanged();
}

TimelineView::~TimelineView() = default;

double TimelineView::zoomLevel() const {
    return canvas_->zoomLevel();
}

// The signal comes after the canvas has the level, and even when the level did not change, so a
// slot that always calls back here would never end.
void TimelineView::setZoomLevel(double level) {
    canvas_->setZoomLevel(level);
    emit scaleChanged();
}

double TimelineView::maxZoomLevel() const {
    // The namespace is spelled out because the member of the same name hides the free function.
    return timeline::maxZoomLevel(canvas_->viewport()->width(), canvas_->duration());
}

bool TimelineView::showAllTracks() const {
    return canvas_->showAllTracks();
}
void TimelineView::setShowAllTracks(bool all) {
    canvas_->setShowAllTracks(all);
}
double TimelineView::pps() const {
    return canvas_->pps();
}
double TimelineView::scrolled() const {
    return canvas_->scrolled();
}
void TimelineView::scrollTo(double x) {
    canvas_->scrollTo(x);
}

bool TimelineView::finishedStripShown() const {
    // isHidden reads the strip's own flag; isVisible would also be false while the window is not
    // shown.
    return !strip_->isHidden();
}

void TimelineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit scaleChanged();
}

void TimelineView::editChanged() {
    const bool shown = showsFinishedStrip(model_->edit());
    strip_->setVisible(shown);
    divider_->setVisible(shown);
    caption_->setVisible(shown);
    // A hidden strip is left stale here and refreshed by the edit that shows it.
    if (shown) strip_->refresh();
}

} // namespace velmo::ui::timeline
