/*
 * Wraps items into lines from left to right and reports how much room the result takes. The size
 * queries and setGeometry all go through arrange, which collects the size hints of the shown items
 * and hands them to flowArrange, so the height promised for a width is the height used at that
 * width. Nothing is cached: each call measures the items again.
 */
#include "ui/inspector/flow_layout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo::ui {

FlowArrangement flowArrange(double width, const std::vector<QSizeF>& sizes, double spacing,
                            double lineSpacing) {
    FlowArrangement out;
    double x = 0, y = 0, lineHeight = 0, widest = 0;
    out.points.reserve(sizes.size());
    for (const QSizeF& size : sizes) {
        const double w = size.width(), h = size.height();
        // With width 100, spacing 6 and items 50, 40 and 30 wide, the second runs from 56 to 96
        // and fits; the third would start at 102, so it wraps. Without x > 0, too wide an item
        // would leave an empty line above itself.
        if (x > 0 && width < x + w) {
            y += lineHeight + lineSpacing;
            x = 0;
            lineHeight = 0;
        }
        out.points.emplace_back(x, y);
        x += w + spacing;
        // x already includes the gap after this item, which must not count towards the width.
        widest = std::max(widest, x - spacing);
        lineHeight = std::max(lineHeight, h);
    }
    out.size = QSizeF(widest, y + lineHeight);
    return out;
}

FlowLayout::FlowLayout(double spacing, double lineSpacing, QWidget* parent)
    : ItemListLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowArrangement FlowLayout::arrange(double width) const {
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : shown())
        sizes.emplace_back(item->sizeHint());
    return flowArrange(width, sizes, spacing_, lineSpacing_);
}

QSize FlowLayout::sizeHint() const {
    // At infinite width nothing wraps, so the hint is the size of one single line.
    QSizeF size = arrange(std::numeric_limits<double>::infinity()).size;
    return QSize(static_cast<int>(std::ceil(size.width())),
                 static_cast<int>(std::ceil(size.height())));
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item; the height follows the width given (heightForWidth).
    int widest = 0;
    for (QLayoutItem* item : shown())
        widest = std::max(widest, item->sizeHint().width());
    return QSize(widest, heightForWidth(widest));
}

int FlowLayout::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(arrange(width).size.height()));
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QLayoutItem*> items = shown();
    FlowArrangement placed = arrange(rect.width());
    // Point k belongs to item k because arrange walks the same shown() list.
    for (std::size_t k = 0; k < items.size(); ++k) {
        QLayoutItem* item = items[k];
        const QPointF p = placed.points[k];
        item->setGeometry(QRect(QPoint(rect.x() + static_cast<int>(std::lround(p.x())),
                                       rect.y() + static_cast<int>(std::lround(p.y()))),
                                item->sizeHint()));
    }
}

} // namespace velmo::ui
