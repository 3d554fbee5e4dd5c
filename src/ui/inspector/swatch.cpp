/*
 * Paints square tiles and lays them out in rows, with a height that follows from the width. A
 * Swatch stores no selected state but asks its function at each paint, so refreshing the grid only
 * has to schedule repaints. Adding a tile and resizing both end in place(), which takes the cell
 * side from the same function as heightForWidth(), so the rows fill the height exactly.
 */
#include "ui/inspector/swatch.h"

#include "model/json.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

namespace velmo::ui {

void paintPreset(QPainter& painter, const QRectF& area, const Backgrounds::Preset& preset) {
    painter.fillRect(area, Backgrounds::colour(preset.base));
    const double longer = std::max(area.width(), area.height());
    for (const Backgrounds::Blob& blob : preset.blobs) {
        // Blob positions are fractions of the area: in a 200 by 100 area, x 0.5 and y 0.25 put the
        // centre 100 across and 25 down, and a radius of 0.5 reaches 100.
        QPointF centre(area.left() + blob.x * area.width(), area.top() + blob.y * area.height());
        QRadialGradient g(centre, blob.radius * longer);
        g.setColorAt(0, Backgrounds::colour(blob.colour));
        g.setColorAt(1, Backgrounds::colour(blob.colour, 0));
        // Beyond its radius the gradient goes on with its last, clear colour, so filling the whole
        // area leaves the rest unchanged.
        painter.fillRect(area, g);
    }
}

Swatch::Swatch(const QString& help, Content content, std::function<bool()> selected,
               QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)), selected_(std::move(selected)) {
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outer half of the 2-wide ring, which is centred on the
    // outline.
    const QRectF tile = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(tile, 8, 8);
    p.save();
    p.setClipPath(shape);
    p.fillRect(tile, Theme::raised());
    if (content_) content_(p, tile);
    // Drops the clip before the outline is drawn; otherwise the outer half of the line would be
    // cut off.
    p.restore();
    const bool on = selected();
    p.setPen(QPen(on ? Theme::accent() : Theme::line2(), on ? 2 : 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

SwatchGrid::SwatchGrid(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

Swatch* SwatchGrid::add(Swatch* swatch) {
    swatch->setParent(this);
    swatches_.push_back(swatch);
    updateGeometry();
    place();
    return swatch;
}

void SwatchGrid::refresh() {
    for (Swatch* s : swatches_)
        s->update();
}

int SwatchGrid::cellSide(int width) {
    // At width 300 the four gaps take 32 and each cell gets 268 / 5 = 53. At width 60 the division
    // gives 5, so the minimum of 10 applies.
    return std::max(kLeast, (width - (kColumns - 1) * kGap) / kColumns);
}

int SwatchGrid::heightForWidth(int width) const {
    // Rounds up: 7 tiles make (7 + 4) / 5 = 2 rows. Without the return for no rows, the gap term
    // would make the height -8.
    const int rows = (static_cast<int>(swatches_.size()) + kColumns - 1) / kColumns;
    if (rows == 0) return 0;
    return rows * cellSide(width) + (rows - 1) * kGap;
}

QSize SwatchGrid::sizeHint() const {
    const int width = kColumns * 40 + (kColumns - 1) * kGap;
    return {width, heightForWidth(width)};
}

QSize SwatchGrid::minimumSizeHint() const {
    const int width = kColumns * kLeast + (kColumns - 1) * kGap;
    return {width, heightForWidth(width)};
}

void SwatchGrid::resizeEvent(QResizeEvent*) {
    // Layouts inside a scroll area do not ask for the height at a width: keep it here.
    const int wanted = heightForWidth(width());
    // The wanted height depends on the width alone, so the resize this causes finds nothing more
    // to change and the calls end there.
    if (height() != wanted || minimumHeight() != wanted) setFixedHeight(wanted);
    place();
}

void SwatchGrid::place() {
    const int side = cellSide(width());
    // The cells are centred when the width leaves a remainder.
    const int used = kColumns * side + (kColumns - 1) * kGap;
    // At width 300 the cells and gaps use 297, which leaves 1 on the left. Below width 82 they
    // need more than there is, and the row starts at 0.
    const int left = std::max(0, (width() - used) / 2);
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        const int row = static_cast<int>(i) / kColumns, column = static_cast<int>(i) % kColumns;
        swatches_[i]->setGeometry(left + column * (side + kGap), row * (side + kGap), side, side);
    }
}

} // namespace velmo::ui
