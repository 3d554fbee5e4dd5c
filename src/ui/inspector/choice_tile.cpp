/*
 * Paints a tile by handing the caller's paint function an antialiased painter, the whole widget
 * rectangle and the chosen state, asked afresh each time.
 */
#include "ui/inspector/choice_tile.h"

#include <QPainter>

namespace velmo::ui {

ChoiceTile::ChoiceTile(const QString& name, std::function<bool()> chosen, Paint paint,
                       QWidget* parent)
    : QAbstractButton(parent), chosen_(std::move(chosen)), paint_(std::move(paint)) {
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
}

void ChoiceTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_(p, QRectF(rect()), chosen());
}

} // namespace velmo::ui
