#pragma once

// Items left to right in lines that wrap at the width offered, like words in a paragraph. Every
// item keeps its ideal size; nothing is stretched, shrunk or aligned within a line.
//
// Threads: main thread (the layout); flowArrange is pure.

#include "ui/kit/item_list_layout.h"

#include <QPointF>
#include <QSizeF>
#include <vector>

namespace velmo::ui {

struct FlowArrangement {
    QSizeF size;                 // of the whole arrangement
    std::vector<QPointF> points; // top-left of each item, from the arrangement's top-left
};

// Places items of the given sizes in `width` (infinity: one line). The first item of a line never
// moves down, so an item wider than the width stands alone and sticks out to the right.
FlowArrangement flowArrange(double width, const std::vector<QSizeF>& sizes, double spacing,
                            double lineSpacing);

class FlowLayout final : public ItemListLayout {
public:
    FlowLayout(double spacing, double lineSpacing, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    FlowArrangement arrange(double width) const;

    double spacing_;
    double lineSpacing_;
};

} // namespace velmo::ui
