/*
 * Shows the selected callout or mask over the picture and turns mouse drags into new points on the
 * model. place() reads the model's points, converts them to widget coordinates and keeps them with
 * the form; painting and hit testing use that kept geometry, so place() has to run again once the
 * points or the picture change. The handles and presses on the body both feed dragBy(), with the
 * translation since the press rather than since the last move. endDrag() then closes the shared
 * drag session.
 */
#include "ui/editor/overlay_editor.h"

#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>

namespace velmo::ui {

namespace {

constexpr double kHandle = 13;

} // namespace

// A white dot with a coloured ring that drags one end of the overlay.
class OverlayEditor::Handle : public QWidget {
public:
    Handle(OverlayEditor* editor, overlay::Grab grab)
        : QWidget(editor), editor_(editor), grab_(grab) {
        setFixedSize(static_cast<int>(kHandle), static_cast<int>(kHandle));
        setCursor(Qt::SizeFDiagCursor);
    }
    void centreOn(QPointF p) {
        move(static_cast<int>(std::lround(p.x() - kHandle / 2)),
             static_cast<int>(std::lround(p.y() - kHandle / 2)));
    }
    overlay::Grab grab() const { return grab_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(editor_->colour(), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1, 1, kHandle - 2, kHandle - 2));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return e->ignore();
        // Scene coordinates stay put while the handle is moved under the mouse by place(). Local
        // ones would shift with the handle and spoil the translation.
        pressed_ = e->scenePosition();
        moved_ = false;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!(e->buttons() & Qt::LeftButton)) return;
        const QPointF t = e->scenePosition() - pressed_;
        // A shift of (0.5, 0.5) is about 0.71 long and is ignored, so a slightly shaky click
        // changes nothing. Once the drag has begun, small translations count too, so the handle
        // can be brought back to its start.
        if (!moved_ && std::hypot(t.x(), t.y()) < 1) return;
        moved_ = true;
        editor_->dragBy(grab_, t);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) editor_->endDrag();
    }

private:
    OverlayEditor* editor_;
    overlay::Grab grab_;
    QPointF pressed_;
    bool moved_ = false;
};

OverlayEditor::OverlayEditor(std::shared_ptr<EditorModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), fromHandle_(new Handle(this, overlay::Grab::from)),
      toHandle_(new Handle(this, overlay::Grab::to)) {
    setObjectName(QStringLiteral("overlayEditor"));
    // The picture beneath has to show through wherever paintEvent draws nothing.
    setAttribute(Qt::WA_NoSystemBackground);
    fromHandle_->setAccessibleName(i18n("Arrow tail"));
    hide();
}

QWidget* OverlayEditor::fromHandle() const {
    return fromHandle_;
}

QWidget* OverlayEditor::toHandle() const {
    return toHandle_;
}

QColor OverlayEditor::colour() const {
    return model_->selectedMaskIndex() ? Theme::mask() : Theme::annotation();
}

void OverlayEditor::place(const QRect& picture) {
    const auto points = model_->overlayPoints();
    if (!points || picture.isEmpty()) {
        hide();
        return;
    }
    setGeometry(picture);
    const double gw = picture.width(), gh = picture.height();
    // Maps a point of the model to fractions of the output, by way of a rectangle of no size, then
    // to widget points: a fraction of 0.25 in a picture 800 wide lands at 200.
    auto at = [&](Point p) {
        const Rect r = model_->outputRect({p, {0, 0}});
        return QPointF(r.origin.x * gw, r.origin.y * gh);
    };
    a_ = at(points->first);
    b_ = at(points->second);
    // Masks and the annotation kinds not named below keep the box form.
    form_ = overlay::Form::box;
    if (const auto i = model_->selectedAnnotationIndex()) {
        const auto kind = model_->edit().annotations[*i].kind;
        if (kind == AnnotationKind::arrow) form_ = overlay::Form::arrow;
        if (kind == AnnotationKind::text) form_ = overlay::Form::text;
    }
    if (form_ == overlay::Form::arrow) {
        fromHandle_->centreOn(a_);
        toHandle_->centreOn(b_);
        toHandle_->setAccessibleName(i18n("Arrow head"));
        fromHandle_->show();
        toHandle_->show();
    } else {
        // Stays zero for a plain box. For text it is the bubble's size scaled from output
        // fractions to widget points, so the box is at least as large as the bubble.
        Size text;
        if (form_ == overlay::Form::text)
            if (const auto bubble = model_->textCalloutRect())
                text = {bubble->size.width * gw, bubble->size.height * gh};
        const Rect box = overlay::boxRect({a_.x(), a_.y()}, {b_.x(), b_.y()}, form_, text);
        box_ = QRectF(box.origin.x, box.origin.y, box.size.width, box.size.height);
        fromHandle_->hide();
        toHandle_->setAccessibleName(i18n("Resize"));
        toHandle_->centreOn(box_.bottomRight());
        toHandle_->setVisible(form_ != overlay::Form::text);
    }
    show();
    raise();
    // Needed even when the geometry is unchanged, since the points, form or colour may differ.
    update();
}

bool OverlayEditor::hitsBody(QPointF p) const {
    if (form_ == overlay::Form::arrow) {
        QPainterPath line(a_);
        line.lineTo(b_);
        QPainterPathStroker stroker;
        // A press up to 12 to either side of the line still takes the arrow. The flat cap adds no
        // reach beyond its ends.
        stroker.setWidth(24);
        stroker.setCapStyle(Qt::FlatCap);
        return stroker.createStroke(line).contains(p);
    }
    return box_.contains(p);
}

void OverlayEditor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = colour();
    QPen dashed(c, 2);
    dashed.setDashPattern({3, 2}); // 6 on, 4 off at a 2-point width
    if (form_ == overlay::Form::arrow) {
        p.setPen(dashed);
        p.drawLine(a_, b_);
        return;
    }
    const QRectF& r = box_;
    QColor fill = c;
    fill.setAlphaF(0.12f);
    p.fillRect(r, fill);
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1, 1, -1, -1)); // inside the edge
}

void OverlayEditor::mousePressEvent(QMouseEvent* event) {
    // The hit test takes the local position because a_, b_ and box_ are in this widget's
    // coordinates. An ignored press goes on to the parent widget.
    if (event->button() != Qt::LeftButton || !hitsBody(event->position())) return event->ignore();
    pressed_ = event->scenePosition();
    pressing_ = true;
}

void OverlayEditor::mouseMoveEvent(QMouseEvent* event) {
    if (!pressing_ || !(event->buttons() & Qt::LeftButton)) return;
    dragBy(overlay::Grab::move, event->scenePosition() - pressed_);
}

void OverlayEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressing_ || event->button() != Qt::LeftButton) return;
    pressing_ = false;
    endDrag();
}

void OverlayEditor::dragBy(overlay::Grab grab, QPointF translation) {
    // The translation counts from the press, so it has to be added to the points the drag started
    // from; adding it to the live points would count earlier steps again. Without points there is
    // no origin and the model is left alone.
    const auto* origin = drag_.follow(*model_, [&]() -> std::optional<std::pair<Point, Point>> {
        auto points = model_->overlayPoints();
        if (!points) return std::nullopt;
        return overlay::dragOrigin(*points, grab, form_);
    });
    if (!origin) return;
    // The size of the model's whole unit square in output fractions, which draggedPoints needs to
    // undo the mapping place() applies.
    const Rect extent = model_->outputRect({{0, 0}, {1, 1}});
    auto [from, to] = overlay::draggedPoints(*origin, grab, {translation.x(), translation.y()},
                                             {double(width()), double(height())}, extent.size);
    model_->setOverlayPoints(from, to);
}

void OverlayEditor::endDrag() {
    drag_.end(*model_);
}

} // namespace velmo::ui
