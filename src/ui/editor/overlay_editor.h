#pragma once

// The on-canvas editor of the selected callout or privacy mask, over the preview's picture: an
// arrow with a handle at each end, or a box with a resize handle at its bottom-right corner (a
// text callout has none). Dragging writes the points live; the end of a drag is one undo step.
// Presses that hit none of its shapes pass on to the preview beneath.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/editor/drag_session.h"
#include "ui/editor/overlay_layout.h"

#include <QWidget>
#include <memory>
#include <utility>

namespace velmo::ui {

class OverlayEditor : public QWidget {
public:
    OverlayEditor(std::shared_ptr<EditorModel> model, QWidget* parent);

    // Covers the picture at `picture` (parent's points) and re-reads the points; hidden while
    // the selection is no callout or mask.
    void place(const QRect& picture);

    // The form shown now, and its points in this widget's points.
    overlay::Form form() const { return form_; }
    QPointF tail() const { return a_; }
    QPointF head() const { return b_; }
    QWidget* fromHandle() const;
    QWidget* toHandle() const;

    // One step of a drag of `grab` by `translation` view points since it began; endDrag records it.
    void dragBy(overlay::Grab grab, QPointF translation);
    void endDrag();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Handle;
    bool hitsBody(QPointF p) const;
    QColor colour() const;

    std::shared_ptr<EditorModel> model_;
    overlay::Form form_ = overlay::Form::box;
    QPointF a_, b_; // from and to, in this widget's points
    QRectF box_;    // the box form's rectangle, in this widget's points
    Handle* fromHandle_;
    Handle* toHandle_;
    QPointF pressed_;
    bool pressing_ = false;
    DragSession<std::pair<Point, Point>> drag_;
};

} // namespace velmo::ui
