#pragma once

// The segments of a segmented picker side by side, sharing the width; when their titles don't
// fit on one line (longer words of another language, a narrow panel) they go onto as few lines
// of equal counts as let every title show whole.
//
// Threads: main thread (the layout); segmentsPerLine is pure.

#include "ui/kit/item_list_layout.h"

#include <vector>

namespace velmo::ui {

// How many segments of the given ideal `widths` go on each line in `width`: the fewest lines,
// each holding the same number (the last one fewer), on which no line is wider than `width`. A
// segment wider than `width` on its own gets a line of its own.
int segmentsPerLine(int width, const std::vector<int>& widths);

class SegmentRows final : public ItemListLayout {
public:
    explicit SegmentRows(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    std::vector<int> widths() const;
    int lineHeight() const;
};

} // namespace velmo::ui
