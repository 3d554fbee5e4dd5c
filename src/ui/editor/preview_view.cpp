#include "ui/editor/preview_view.h"

#include "render/preview/preview_playback.h"
#include "ui/editor/camera_handle.h"
#include "ui/editor/card_overlay.h"
#include "ui/editor/overlay_editor.h"
#include "ui/editor/overlay_layout.h"
#include "ui/editor/preview_poster.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace velmo::ui {

namespace {

constexpr double kPadding = 12;
constexpr double kRadius = 6;
constexpr int kShadowBlur = 18;
constexpr int kShadowDrop = 8;

} // namespace

PreviewView::PreviewView(std::shared_ptr<EditorModel> model, Clock& clock,
                         std::shared_ptr<PreviewPoster> poster, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), overlay_(new OverlayEditor(model_, this)),
      camera_(new CameraHandle(model_, this)), card_(new CardOverlay(model_, clock, this)) {
    // The card covers the picture whole: its corners are rounded and bordered like the frame's.
    card_->edge = [this](QPainter& p) {
        p.translate(-card_->pos());
        paintEdge(p, pictureRect());
    };
    setObjectName(QStringLiteral("preview"));
    setAccessibleName(i18n("Preview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 120);
    frame_ = model_->player().lastFrame().image;
    if (frame_.isNull() && poster) {
        poster_ = std::move(poster);
        poster_->onArrived([this] { update(pictureRect()); });
    }
    model_->player().setFrameSink([this](const PreviewFrame& f) { present(f.image); });
    changes_ = model_->observe([this](EditorModel::Field field) {
        using F = EditorModel::Field;
        if (field == F::edit) {
            update(); // the aspect may have changed
            placeOverlays();
        } else if (field == F::selection || field == F::cardShow) {
            placeOverlays();
        }
    });
    // The overlays follow the zoom at the playhead.
    ticks_ = model_->clock().observe([this](double) { placeOverlays(); });
    setCursor(Qt::PointingHandCursor);
    placeOverlays();
}

PreviewView::~PreviewView() {
    model_->player().setFrameSink({});
    dropPoster();
}

QRect PreviewView::pictureRect() const {
    const Size output = EditorModel::previewSize(model_->edit().style.aspect);
    const Rect r =
        overlay::fitPicture({{0, 0}, {double(width()), double(height())}}, output, kPadding);
    return QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height).toRect();
}

void PreviewView::dropPoster() {
    if (!poster_) return;
    poster_->onArrived({});
    poster_.reset();
}

void PreviewView::present(const QImage& frame) {
    if (!frame.isNull()) dropPoster();
    frame_ = frame;
    update(pictureRect());
}

void PreviewView::placeOverlays() {
    const QRect picture = pictureRect();
    overlay_->place(picture);
    camera_->place(picture);
    card_->place(picture);
}

void PreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void PreviewView::cacheFrameArt(const QRect& picture) {
    const QColor ink = Theme::ink();
    if (picture == artFor_ && ink == artInk_) return;
    artFor_ = picture;
    artInk_ = ink;
    // A soft shadow: the rounded shape blurred by stacking ever larger, fainter outlines.
    const double ratio = devicePixelRatioF();
    const QSize size = picture.size() + QSize(2 * kShadowBlur, 2 * kShadowBlur);
    QPixmap shadow(size * ratio);
    shadow.setDevicePixelRatio(ratio);
    shadow.fill(Qt::transparent);
    QPainter p(&shadow);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF body(kShadowBlur, kShadowBlur, picture.width(), picture.height());
    for (int i = kShadowBlur; i >= 0; --i) {
        const double f = 1.0 - double(i) / kShadowBlur;
        p.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.12 * f * f / 4))));
        p.drawRoundedRect(body.adjusted(-i, -i, i, i), kRadius + i, kRadius + i);
    }
    p.end();
    shadow_ = shadow;
    shadowAt_ = picture.topLeft() + QPoint(-kShadowBlur, -kShadowBlur + kShadowDrop);
    // The four rounded corners: what lies under them (ink and shadow) outside the arc, and the
    // border's arc, one picture each, in view points.
    const int r = static_cast<int>(std::ceil(kRadius)) + 1;
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(picture).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    QPainterPath inside;
    inside.addRoundedRect(QRectF(picture), kRadius, kRadius);
    const QPoint at[4] = {picture.topLeft(),
                          {picture.right() + 1 - r, picture.top()},
                          {picture.right() + 1 - r, picture.bottom() + 1 - r},
                          {picture.left(), picture.bottom() + 1 - r}};
    for (int i = 0; i < 4; ++i) {
        QPixmap corner(QSize(r, r) * ratio);
        corner.setDevicePixelRatio(ratio);
        corner.fill(Qt::transparent);
        QPainter c(&corner);
        c.setRenderHint(QPainter::Antialiasing);
        c.translate(-at[i]);
        QPainterPath outside;
        outside.addRect(QRectF(QRect(at[i], QSize(r, r))));
        c.setClipPath(outside.subtracted(inside));
        c.fillRect(QRect(at[i], QSize(r, r)), ink);
        c.drawPixmap(shadowAt_, shadow_);
        c.setClipping(false);
        c.setPen(QPen(Theme::line(), 1));
        c.drawPath(rounded);
        c.end();
        cornerAt_[i] = at[i];
        corners_[i] = corner;
    }
    cornerSize_ = r;
}

void PreviewView::paintEvent(QPaintEvent* event) {
    const QRect picture = pictureRect();
    cacheFrameArt(picture);
    QPainter p(this);
    // A new frame repaints only the picture, which it covers whole: no background, no shadow.
    if (!picture.contains(event->rect())) {
        p.fillRect(rect(), Theme::ink());
        p.drawPixmap(shadowAt_, shadow_);
    }
    if (frame_.isNull()) {
        p.fillRect(picture, Qt::black);
        if (poster_ && !poster_->image().isNull()) {
            const QImage& still = poster_->image();
            QRectF fitted(QPointF(),
                          QSizeF(still.size()).scaled(picture.size(), Qt::KeepAspectRatio));
            fitted.moveCenter(QRectF(picture).center());
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(fitted, still);
        }
    } else {
        // Smooth scaling costs little next to the frame itself and keeps text legible.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(picture, frame_);
    }
    paintEdge(p, picture);
}

void PreviewView::paintEdge(QPainter& p, const QRect& picture) const {
    // The border's straight edges, then the cached corners.
    const int r = cornerSize_;
    const QRect e = picture.adjusted(0, 0, -1, -1);
    p.setPen(QPen(Theme::line(), 1));
    p.drawLine(e.left() + r, e.top(), e.right() - r, e.top());
    p.drawLine(e.left() + r, e.bottom(), e.right() - r, e.bottom());
    p.drawLine(e.left(), e.top() + r, e.left(), e.bottom() - r);
    p.drawLine(e.right(), e.top() + r, e.right(), e.bottom() - r);
    for (int i = 0; i < 4; ++i)
        p.drawPixmap(cornerAt_[i], corners_[i]);
}

void PreviewView::mousePressEvent(QMouseEvent* event) {
    const QRect picture = pictureRect();
    if (event->button() != Qt::LeftButton || !picture.contains(event->position().toPoint()))
        return event->ignore();
    const auto p = event->position();
    click(overlay::unitPoint({p.x(), p.y()},
                             {{double(picture.x()), double(picture.y())},
                              {double(picture.width()), double(picture.height())}},
                             {{0, 0}, {double(width()), double(height())}}));
}

void PreviewView::click(Point unit) {
    if (const auto zoom = model_->selectedZoomIndex(); zoom && model_->edit().zooms[*zoom].pinned) {
        model_->pin(unit);
        return;
    }
    if (model_->playing())
        model_->pause();
    else
        model_->play();
}

} // namespace velmo::ui
