#pragma once

// The scrolling lanes of the timeline: ruler, activity, waveform and one lane per shown kind of
// item, with the freeze markers on the Speed lane and the playhead over everything. Custom
// painted: the geometry is a pure function of the edit, the scale, the lanes shown and the
// playhead (timeline_layout.h); only the visible range is painted, its blocks found by binary
// search, into a picture of the viewport that playhead moves reuse. Scrubbing, selecting,
// adding, moving and trimming all go through the editor model.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/timeline/block_art.h"
#include "ui/timeline/block_drag.h"
#include "ui/timeline/lane_index.h"
#include "ui/timeline/timeline_layout.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>

namespace velmo::ui::timeline {

class PlayheadLine;
class LanesViewport;

class TimelineCanvas final : public QAbstractScrollArea {
    Q_OBJECT
public:
    TimelineCanvas(std::shared_ptr<EditorModel> model, double laneH, QWidget* parent = nullptr);
    ~TimelineCanvas() override;

    EditorModel& model() const { return *model_; }
    double zoomLevel() const { return zoomLevel_; }
    void setZoomLevel(double level);
    bool showAllTracks() const { return showAllTracks_; }
    void setShowAllTracks(bool all);
    double laneH() const { return laneH_; }

    double duration() const;
    double pps() const { return pps_; }
    double contentWidth() const;
    double scrolled() const { return scrolled_; }
    void scrollTo(double x);
    // How far the lanes are scrolled down, in points.
    double scrolledDown() const { return scrolledDown_; }
    const Rows& rows() const { return rows_; }
    bool hasWaveform() const { return !model_->waveform().empty(); }

    // Where a block or a freeze marker lies in the viewport (empty when there is none).
    QRectF blockRect(SegmentLane::Kind kind, const Uuid& id) const;
    QRectF freezeRect(const Uuid& id) const;
    PlayheadLine& playhead() const { return *playhead_; }
    // How many times the lanes were painted afresh (a playhead move reuses the last picture).
    int renders() const { return renders_; }

    // Accessible items: every block of the shown lanes, every freeze, then the waveform lane.
    int itemCount() const;
    QString itemName(int index) const;
    QRect itemRect(int index) const;
    bool itemSelected(int index) const;
    void pressItem(int index);

signals:
    // The shown lanes changed (their number or the waveform), so the height did.
    void rowsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Hit {
        enum class What { nothing, scrub, empty, block, freeze };
        What what = What::nothing;
        SegmentLane::Kind kind = SegmentLane::Kind::zoom;
        Uuid id;
        DragMode mode = DragMode::body;
    };
    struct Gesture {
        Hit hit;
        QPointF press; // viewport point
        bool dragging = false;
        bool abandoned = false; // the edit changed under the drag (undo): it ends with nothing
        bool secondClick = false;
        double s0 = 0, e0 = 0; // a block's range when its drag began; a freeze's time in s0
    };
    // The block range a drag is writing, so that only that block's lane is updated.
    struct Moved {
        SegmentLane::Kind kind;
        Uuid id;
        double start, end;
    };
    struct Item {
        const LaneIndex* lane;
        SegmentLane::Kind kind;
        std::size_t index; // in the lane, or in the freezes
        bool freeze;
    };

    void modelChanged(EditorModel::Field field);
    void rebuild();
    void relayout();
    void invalidate();
    void render(QPainter& p);
    void paintRuler(QPainter& p, const Row& row, double x0, double x1);
    void paintActivity(QPainter& p, const Row& row, double x0, double x1);
    void paintWaveform(QPainter& p, const Row& row, double x0, double x1);
    void paintLane(QPainter& p, const Row& row, double x0, double x1, bool dark, double dpr);
    void paintFreezes(QPainter& p, const Row& row, double x0, double x1, bool dark, double dpr);
    void tick(double time);

    Hit hitAt(QPointF point) const;
    std::optional<std::size_t> freezeAt(const Row& row, double x, double y) const;
    void drag(QPointF point, Qt::KeyboardModifiers modifiers);
    void writeEdit(Edit edit, std::optional<Moved> moved = std::nullopt);
    void click(const Hit& hit, QPointF point);
    Item item(int index) const;
    const Row* waveformRow() const;
    bool isWaveformItem(int index) const;
    bool isSelected(SegmentLane::Kind kind, const Uuid& id) const;

    std::shared_ptr<EditorModel> model_;
    double laneH_;
    double zoomLevel_ = 1;
    bool showAllTracks_ = false;
    double scrolled_ = 0;
    double scrolledDown_ = 0;
    double pps_ = kMinPps;
    std::vector<SegmentLane::Kind> kinds_;
    Rows rows_;
    std::map<SegmentLane::Kind, LaneIndex> lanes_;
    std::vector<Activity> activity_; // in time order
    double screenShare_ = 1;         // of its display, that the recorded frame covers
    std::vector<Click> clicks_;      // in time order
    BlockArt art_;
    LanesViewport* viewport_;
    PlayheadLine* playhead_;
    QPixmap picture_; // the lanes as last painted
    bool pictureValid_ = false;
    int renders_ = 0;
    std::optional<Gesture> gesture_;
    bool writing_ = false;
    std::optional<Moved> moved_; // the block range a drag is writing now
    QTimer pendingClick_; // a single click on empty lane space waits for a possible double click
    double pendingTime_ = 0;
    Subscription modelSub_;
    Subscription clockSub_;
};

} // namespace velmo::ui::timeline
