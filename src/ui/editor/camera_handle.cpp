/*
 * Lays a round widget over the camera bubble and turns drags on it into new spots in the model's
 * edit. place() stores the picture and the bubble's centre, which the mouse handlers then compute
 * from, so it has to run first and again whenever the picture or the camera style changes. During
 * a drag each accepted move writes and applies an edit, and the release lets the drag session
 * record the undo step.
 */
#include "ui/editor/camera_handle.h"

#include "ui/editor/overlay_layout.h"
#include "ui/kit/i18n.h"

#include <QMouseEvent>
#include <QRegion>
#include <cmath>

namespace velmo::ui {

CameraHandle::CameraHandle(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("cameraHandle"));
    setToolTip(i18n("Drag to place the camera"));
    setAccessibleName(i18n("Camera position"));
    setCursor(Qt::OpenHandCursor);
    hide();
}

void CameraHandle::place(const QRectF& picture) {
    picture_ = picture;
    const auto& cam = model_->edit().style.cam;
    const bool shown = model_->project().recording.hasCamera && cam.show &&
                       cam.layout == CamLayout::bubble && !picture.isEmpty();
    if (!shown) {
        hide();
        return;
    }
    const Size output = EditorModel::previewSize(model_->edit().style.aspect);
    const auto bubble = overlay::cameraBubble(cam, output, {picture.width(), picture.height()});
    centre_ = bubble.centre;
    const int d = std::max(1, static_cast<int>(std::lround(bubble.diameter)));
    setGeometry(static_cast<int>(std::lround(picture.x() + bubble.centre.x - d / 2.0)),
                static_cast<int>(std::lround(picture.y() + bubble.centre.y - d / 2.0)), d, d);
    // Without the mask the square's corners would also catch the mouse, outside the round bubble.
    setMask(QRegion(0, 0, d, d, QRegion::Ellipse));
    show();
    raise();
}

void CameraHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    // Taken relative to the window, not to the handle: the handle itself moves during the drag,
    // which would shift its own coordinates under the pointer.
    pressed_ = event->scenePosition();
    dragging_ = false;
    event->accept();
}

void CameraHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF moved = event->scenePosition() - pressed_;
    // The threshold holds only until the drag begins, so the bubble can later be brought back
    // close to its start. A move of 6 by 8 has length 10 and is enough.
    if (!dragging_ && std::hypot(moved.x(), moved.y()) < kMinimumDrag) return;
    dragging_ = true;
    // The centre is read once, when the drag begins; later moves add the whole distance since the
    // press to that start, so steps do not pile up even though place() may change centre_
    // meanwhile.
    const Point* start = drag_.follow(*model_, [this] { return std::optional<Point>(centre_); });
    if (!start) return;
    Edit edit = model_->edit();
    edit.style.cam.spot =
        overlay::draggedSpot(*start, {moved.x(), moved.y()}, {picture_.width(), picture_.height()});
    model_->setEdit(std::move(edit));
    model_->apply();
}

void CameraHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = false;
    // After a plain click no start was taken, so this records nothing.
    drag_.end(*model_);
}

} // namespace velmo::ui
