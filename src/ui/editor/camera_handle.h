#pragma once

// The invisible handle over the camera bubble on the preview: dragging it moves the bubble (its
// spot in the output picture), live, and the whole drag is one undo step. Shown only while the
// take's camera shows as a bubble.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "model/geometry.h"
#include "ui/editor/drag_session.h"

#include <QWidget>
#include <memory>

namespace velmo::ui {

class CameraHandle : public QWidget {
public:
    CameraHandle(std::shared_ptr<EditorModel> model, QWidget* parent);

    // Places the handle for the picture at `picture` (view points of the parent).
    void place(const QRectF& picture);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static constexpr double kMinimumDrag = 10;
    std::shared_ptr<EditorModel> model_;
    QRectF picture_;
    Point centre_; // in picture points
    QPointF pressed_;
    bool dragging_ = false;
    DragSession<Point> drag_;
};

} // namespace velmo::ui
