#pragma once

// The transcript's words as chips in wrapping lines, painted by one widget: an hour-long take has
// tens of thousands of words, far too many for a widget each. Only the chips in the exposed area
// are painted, a click finds its chip by binary search, and every chip is an accessible button
// named by its word (", removed" when cut).
//
// Threads: main thread.

#include "model/caption_types.h"
#include "ui/captions/word_picking.h"
#include "ui/kit/painted_items.h"

#include <QWidget>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace velmo::ui {

class WordChips final : public QWidget, public PaintedItems {
public:
    // A click on a chip, with whether Shift was held for that click.
    using Tap = std::function<void(std::size_t index, bool shift)>;

    explicit WordChips(QWidget* parent = nullptr);

    // Replaces every word; nothing is cut, picked or spoken afterwards.
    void setWords(const std::vector<Word>& words);
    // One flag per word; only chips whose flag changes are repainted.
    void setCut(std::vector<bool> cut);
    void setPicked(std::optional<WordRange> picked);
    void setSpoken(std::optional<std::size_t> spoken);
    void onTap(Tap tap) { tap_ = std::move(tap); }

    std::size_t wordCount() const { return texts_.size(); }
    const std::vector<bool>& cut() const { return cut_; }
    // A chip's padded rectangle in the widget.
    QRectF chipRect(std::size_t index) const;
    std::optional<std::size_t> chipAt(QPointF point) const;
    // How many chips have been painted so far (for tests and benchmarks).
    std::size_t paintedChips() const { return painted_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Accessible children.
    int paintedCount() const override { return static_cast<int>(texts_.size()); }
    QString paintedName(int index) const override;
    QRect paintedRect(int index) const override;
    bool paintedSelected(int index) const override;
    void pressPainted(int index) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void measure();
    // Lays the chips out for the current width when that changed (a hidden widget hears of
    // its resize only when shown).
    void arrange() const;
    void repaintChip(std::size_t index);
    void repaintRange(const std::optional<WordRange>& range);
    // The first line whose bottom reaches y.
    std::size_t lineAt(double y) const;

    QFont font_;
    std::vector<QString> texts_;
    std::vector<QSizeF> sizes_;
    std::vector<bool> cut_;
    std::optional<WordRange> picked_;
    std::optional<std::size_t> spoken_;
    // The arrangement at the current width: each chip's top-left, and each line's first chip.
    mutable double arrangedWidth_ = -1;
    mutable std::vector<QPointF> points_;
    mutable std::vector<std::size_t> lines_;
    mutable QSizeF arranged_;
    double lineHeight_ = 0;
    mutable int heightFor_[2] = {-1, 0}; // last width asked and its height
    std::optional<std::size_t> pressed_;
    bool pressedShift_ = false;
    std::size_t painted_ = 0;
    Tap tap_;
};

} // namespace velmo::ui
