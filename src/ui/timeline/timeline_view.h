#pragma once

// The editor's multi-lane timeline, under the preview and its transport row: the finished-video
// strip while there are cards or freezes, and the lanes of the recording's own time beside their
// titles. It changes nothing itself: seeking, selecting and every edit go through the editor
// model.
//
// Threads: main thread.

#include "editor/editor_model.h"

#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace velmo::ui::timeline {

class TimelineCanvas;
class LaneTitles;
class FinishedStrip;

class TimelineView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLaneHeight = 36;

    explicit TimelineView(std::shared_ptr<EditorModel> model, double laneH = kLaneHeight,
                          QWidget* parent = nullptr);
    ~TimelineView() override;

    // Magnification: 1 fits the whole take; the slider's top grows with the take.
    double zoomLevel() const;
    void setZoomLevel(double level);
    double maxZoomLevel() const;
    // "Show Empty Tracks".
    bool showAllTracks() const;
    void setShowAllTracks(bool all);

    double pps() const;
    double scrolled() const;
    void scrollTo(double x);

    TimelineCanvas* canvas() const { return canvas_; }
    LaneTitles* titles() const { return titles_; }
    FinishedStrip* finishedStrip() const { return strip_; }
    bool finishedStripShown() const;

signals:
    // The scale changed (magnification or width): the transport's slider re-reads its range.
    void scaleChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void editChanged();

    std::shared_ptr<EditorModel> model_;
    QVBoxLayout* column_;
    FinishedStrip* strip_;
    QWidget* divider_;
    QLabel* caption_;
    LaneTitles* titles_;
    TimelineCanvas* canvas_;
    Subscription modelSub_;
};

} // namespace velmo::ui::timeline
