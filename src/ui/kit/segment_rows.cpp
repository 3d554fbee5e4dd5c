/*
 * Lays segments out in lines of equal counts. segmentsPerLine() makes the one decision, and both
 * heightForWidth() and setGeometry() ask it, so the height promised for a width matches the lines
 * then placed. Every line is as tall as the tallest segment, and hidden items are left out
 * throughout.
 */
#include "ui/kit/segment_rows.h"

#include <QWidget>
#include <algorithm>
#include <numeric>

namespace velmo::ui {

// Tries one line, then two and so on. Widths 50, 60, 70 and 40 in 120: one line needs 220, two
// lines of two need 110 each, so the answer is 2. With no segment or just one the loop doesn't run
// and the answer is 1; it is never 0, so callers may divide by it.
int segmentsPerLine(int width, const std::vector<int>& widths) {
    const int n = static_cast<int>(widths.size());
    for (int lines = 1; lines < n; ++lines) {
        // Rounded up, so that the last line is the one with fewer: 5 segments on 2 lines go 3 and
        // 2.
        const int per = (n + lines - 1) / lines;
        bool fits = true;
        for (int first = 0; first < n && fits; first += per) {
            const auto from = widths.begin() + first;
            fits = std::accumulate(from, from + std::min(per, n - first), 0) <= width;
        }
        if (fits) return per;
    }
    return 1;
}

SegmentRows::SegmentRows(QWidget* parent) : ItemListLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

// In the order of shown(); setGeometry() uses one index for both lists.
std::vector<int> SegmentRows::widths() const {
    std::vector<int> out;
    for (QLayoutItem* item : shown())
        out.push_back(item->sizeHint().width());
    return out;
}

int SegmentRows::lineHeight() const {
    int h = 0;
    for (QLayoutItem* item : shown())
        h = std::max(h, item->sizeHint().height());
    return h;
}

QSize SegmentRows::sizeHint() const {
    const std::vector<int> w = widths();
    // The ideal is everything on one line.
    return QSize(std::accumulate(w.begin(), w.end(), 0), lineHeight());
}

QSize SegmentRows::minimumSize() const {
    // As narrow as the widest title; the height follows the width given (heightForWidth).
    const std::vector<int> w = widths();
    const int widest = w.empty() ? 0 : *std::max_element(w.begin(), w.end());
    return QSize(widest, heightForWidth(widest));
}

int SegmentRows::heightForWidth(int width) const {
    const std::vector<int> w = widths();
    if (w.empty()) return 0;
    const int per = segmentsPerLine(width, w);
    const int lines = (static_cast<int>(w.size()) + per - 1) / per;
    return lines * lineHeight();
}

void SegmentRows::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QLayoutItem*> items = shown();
    const std::vector<int> w = widths();
    if (items.empty()) return;
    const int n = static_cast<int>(items.size());
    const int per = segmentsPerLine(rect.width(), w);
    const int height = lineHeight();
    // Each segment of a line gets its ideal width and an equal share of what is left over.
    for (int first = 0, line = 0; first < n; first += per, ++line) {
        const int count = std::min(per, n - first);
        const auto from = w.begin() + first;
        // Negative only when a lone segment is wider than its line; it is then cut to the line's
        // width.
        const int spare = rect.width() - std::accumulate(from, from + count, 0);
        int x = rect.x();
        for (int k = 0; k < count; ++k) {
            // Taking differences of running totals loses no pixel to rounding: 10 spare over 3
            // segments gives 3, 3 and 4.
            const int share = spare * (k + 1) / count - spare * k / count;
            // The last segment runs to the edge. QRect's right() is the last pixel inside, hence
            // the 1.
            const int width = k == count - 1 ? rect.right() + 1 - x
                                             : w[static_cast<std::size_t>(first + k)] + share;
            items[static_cast<std::size_t>(first + k)]->setGeometry(
                QRect(x, rect.y() + line * height, std::max(0, width), height));
            x += width;
        }
    }
}

} // namespace velmo::ui
