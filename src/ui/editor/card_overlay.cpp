/*
 * Paints the current card's image over the picture, transformed by how far the show has run.
 * place() decides whether the overlay is visible, keeps the image and starts or stops the redraw
 * timer, so it has to be called when the card show or the picture changes. paintEvent takes its
 * progress from the clock and not from a count of frames, so late or dropped frames do not slow
 * the card down.
 */
#include "ui/editor/card_overlay.h"

#include "model/cards.h"
#include "ui/editor/overlay_layout.h"
#include "ui/kit/i18n.h"

#include <QPainter>

namespace velmo::ui {

CardOverlay::CardOverlay(std::shared_ptr<EditorModel> model, Clock& clock, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), clock_(clock) {
    setObjectName(QStringLiteral("cardOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] { update(); });
    hide();
}

void CardOverlay::place(const QRect& picture) {
    const auto& card = model_->cardShow();
    std::optional<QImage> image;
    if (card && !picture.isEmpty()) image = model_->cardImage(card->card);
    if (!image || image->isNull()) {
        frames_.stop();
        image_ = {};
        hide();
        return;
    }
    image_ = *image;
    setGeometry(picture);
    setAccessibleName(card->intro ? i18n("Title card") : i18n("End card"));
    // A paused show is a still frame: no need to redraw it.
    if (card->pausedAt)
        frames_.stop();
    else if (!frames_.isActive())
        frames_.start();
    show();
    raise();
    update();
}

void CardOverlay::paintEvent(QPaintEvent*) {
    const auto& card = model_->cardShow();
    // A paint may come after the model's show has ended but before place() has hidden the widget.
    if (!card || image_.isNull()) return;
    const double elapsed =
        card->pausedAt ? *card->pausedAt : toSeconds(clock_.now() - card->started);
    const auto transition = model_->edit().style.transition;
    const double reveal =
        overlay::cardReveal(elapsed, card->card.duration, card->intro, transition);
    const auto motion = Cards::motion(transition, reveal);
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(std::clamp(motion.alpha, 0.0, 1.0));
    const QRectF r = rect();
    // Painter transforms reach the image in reverse order: its centre goes to the origin, is
    // scaled there and is moved back, so it scales about its middle. A positive rise lifts it by a
    // share of the height: 0.1 of 400 is 40 points.
    p.translate(r.center().x(), r.center().y() - motion.rise * r.height());
    p.scale(motion.scale, motion.scale);
    p.translate(-r.center().x(), -r.center().y());
    p.drawImage(r, image_);
    if (edge) {
        // The edge stays in place at full opacity while the card under it moves and fades.
        p.resetTransform();
        p.setOpacity(1);
        edge(p);
    }
}

} // namespace velmo::ui
