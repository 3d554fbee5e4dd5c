/*
 * Lays out, paints and hit-tests a transcript's words inside a single widget. Each text is
 * measured into a size, the sizes are flowed into lines for the current width, and painting,
 * clicks and accessibility all read that arrangement. Measuring marks the arrangement stale, and
 * it is rebuilt on the next use. Texts, sizes and cut flags are parallel lists with one entry per
 * word, and must keep equal lengths.
 */
#include "ui/captions/word_chips.h"

#include "ui/inspector/flow_layout.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace velmo::ui {

namespace {

constexpr double kSpacing = 3;
constexpr double kLineSpacing = 5;
constexpr double kPadX = 3;
constexpr double kPadY = 1;
constexpr int kFontPixels = 12;

// Keeps the widget font's family and style but fixes its size, so chips don't scale with the
// inherited font size.
QFont chipFont(QFont font) {
    font.setPixelSize(kFontPixels);
    return font;
}

} // namespace

WordChips::WordChips(QWidget* parent) : QWidget(parent), font_(chipFont(font())) {
    // Before anything that makes Qt build (and keep) a plain interface for this widget.
    installPaintedItemsAccessibility();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(i18n("Transcript words"));
    measure();
}

void WordChips::setWords(const std::vector<Word>& words) {
    texts_.clear();
    texts_.reserve(words.size());
    for (const Word& w : words)
        texts_.push_back(QString::fromStdString(w.text));
    // Sized together with the texts, since setCut() compares against these flags index by index.
    cut_.assign(texts_.size(), false);
    picked_.reset();
    spoken_.reset();
    measure();
    paintedChanged(this);
    updateGeometry();
    update();
}

// Widths and the line height are rounded up before padding: a text 20.3 wide gives a chip of 21 +
// 2 * 3 = 27, and a font 14.2 high gives lines of 15 + 2 * 1 = 17.
void WordChips::measure() {
    const QFontMetricsF metrics(font_);
    lineHeight_ = std::ceil(metrics.height()) + 2 * kPadY;
    // Transcripts repeat their words a lot: measure each text once.
    QHash<QString, double> widths;
    sizes_.resize(texts_.size());
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        auto found = widths.constFind(texts_[i]);
        if (found == widths.constEnd())
            found = widths.insert(texts_[i], std::ceil(metrics.horizontalAdvance(texts_[i])));
        sizes_[i] = QSizeF(*found + 2 * kPadX, lineHeight_);
    }
    // No real width equals -1, so this discards both the remembered height and the arrangement
    // made from the old sizes.
    heightFor_[0] = -1;
    arrangedWidth_ = -1;
}

void WordChips::arrange() const {
    const double width = this->width();
    if (width == arrangedWidth_) return;
    arrangedWidth_ = width;
    FlowArrangement placed = flowArrange(width, sizes_, kSpacing, kLineSpacing);
    points_ = std::move(placed.points);
    arranged_ = placed.size;
    lines_.clear();
    // Chips on one line share a top, so a new top starts a line: tops 0, 0, 22, 22, 44 give lines_
    // = {0, 2, 4}.
    for (std::size_t i = 0; i < points_.size(); ++i)
        if (i == 0 || points_[i].y() != points_[i - 1].y()) lines_.push_back(i);
}

QRectF WordChips::chipRect(std::size_t index) const {
    arrange();
    if (index >= points_.size()) return {};
    return QRectF(points_[index], sizes_[index]);
}

std::size_t WordChips::lineAt(double y) const {
    auto it =
        std::lower_bound(lines_.begin(), lines_.end(), y, [this](std::size_t first, double at) {
            return points_[first].y() + lineHeight_ < at;
        });
    return static_cast<std::size_t>(it - lines_.begin());
}

std::optional<std::size_t> WordChips::chipAt(QPointF point) const {
    arrange();
    // The line: the last one starting at or above the point.
    auto line =
        std::upper_bound(lines_.begin(), lines_.end(), point.y(),
                         [this](double y, std::size_t first) { return y < points_[first].y(); });
    // Either there are no chips or the point lies above the first line.
    if (line == lines_.begin()) return std::nullopt;
    --line;
    const std::size_t first = *line;
    if (point.y() >= points_[first].y() + lineHeight_) return std::nullopt; // between lines
    const std::size_t end = std::next(line) == lines_.end() ? points_.size() : *std::next(line);
    // The chip: the last one of that line starting at or left of the point.
    auto from = points_.begin() + static_cast<std::ptrdiff_t>(first);
    auto to = points_.begin() + static_cast<std::ptrdiff_t>(end);
    auto chip =
        std::upper_bound(from, to, point.x(), [](double x, const QPointF& p) { return x < p.x(); });
    if (chip == from) return std::nullopt;
    const auto index = static_cast<std::size_t>(std::prev(chip) - points_.begin());
    if (!chipRect(index).contains(point)) return std::nullopt; // in a gap
    return index;
}

void WordChips::setCut(std::vector<bool> cut) {
    // Missing flags count as not cut and surplus ones are dropped, which keeps one flag per word.
    cut.resize(texts_.size(), false);
    for (std::size_t i = 0; i < cut.size(); ++i)
        if (cut[i] != cut_[i]) repaintChip(i);
    cut_ = std::move(cut);
}

void WordChips::setPicked(std::optional<WordRange> picked) {
    // A run reaching past the last word is dropped whole, not shortened.
    if (picked && picked->upper >= texts_.size()) picked.reset();
    if (picked == picked_) return;
    // Both the old and the new run need repainting; update() only schedules it, so the paint that
    // follows already sees the new pick.
    repaintRange(picked_);
    picked_ = picked;
    repaintRange(picked_);
}

void WordChips::setSpoken(std::optional<std::size_t> spoken) {
    if (spoken == spoken_) return;
    if (spoken_) repaintChip(*spoken_);
    spoken_ = spoken;
    if (spoken_) repaintChip(*spoken_);
}

void WordChips::repaintChip(std::size_t index) {
    arrange();
    if (index < points_.size()) update(chipRect(index).toAlignedRect());
}

void WordChips::repaintRange(const std::optional<WordRange>& range) {
    arrange();
    if (!range || range->lower >= points_.size()) return;
    const std::size_t upper = std::min(range->upper, points_.size() - 1);
    // Whole lines from the first chip's line to the last one's.
    const QRectF first = chipRect(range->lower), last = chipRect(upper);
    // Equal tops mean one line, where the box around both chips is enough. Otherwise full-width
    // lines are repainted: from a chip at top 0 to one at top 22 with height 17, the area runs
    // from 0 to 39.
    if (first.top() == last.top())
        update(first.united(last).toAlignedRect());
    else
        update(QRectF(0, first.top(), width(), last.bottom() - first.top()).toAlignedRect());
}

QSize WordChips::sizeHint() const {
    // Before the widget has a width, 240 stands in so that a height can be worked out.
    const int w = width() > 0 ? width() : 240;
    return QSize(w, heightForWidth(w));
}

QSize WordChips::minimumSizeHint() const {
    return QSize(0, 0);
}

// The arranged width is answered from the arrangement itself. Any other width is flowed for its
// height alone and remembered, so a layout trying out widths neither moves the placed chips nor
// repeats the work for the same width.
int WordChips::heightForWidth(int width) const {
    if (width == arrangedWidth_) return static_cast<int>(std::ceil(arranged_.height()));
    if (heightFor_[0] != width) {
        heightFor_[0] = width;
        heightFor_[1] = static_cast<int>(
            std::ceil(flowArrange(width, sizes_, kSpacing, kLineSpacing).size.height()));
    }
    return heightFor_[1];
}

void WordChips::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
    update();
}

void WordChips::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // font_ is a derived copy, so it must be rebuilt here, and the chips measured again,
        // before the new font shows.
        font_ = chipFont(font());
        measure();
        updateGeometry();
        update();
    } else if (event->type() == QEvent::PaletteChange) {
        update();
    }
}

void WordChips::paintEvent(QPaintEvent* event) {
    arrange();
    if (lines_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRegion& region = event->region();
    const QRect bound = region.boundingRect();
    QFont struck = font_;
    struck.setStrikeOut(true);
    const QFontMetricsF metrics(font_);
    const QColor text = Theme::text(), muted = Theme::muted();
    QColor pick = Theme::accent();
    pick.setAlphaF(0.22f);

    // Starts at the first line reaching the exposed area and stops at the first one below it, so
    // the cost follows what is exposed, not the transcript's length.
    for (std::size_t line = lineAt(bound.top()); line < lines_.size(); ++line) {
        const std::size_t first = lines_[line];
        if (points_[first].y() > bound.bottom()) break;
        const std::size_t end = line + 1 < lines_.size() ? lines_[line + 1] : points_.size();
        for (std::size_t i = first; i < end; ++i) {
            const QRectF r = chipRect(i);
            // The bounding box may span chips that lie outside the region itself; those are
            // skipped.
            if (!region.intersects(r.toAlignedRect())) continue;
            ++painted_;
            if (picked_ && picked_->contains(i)) {
                p.setPen(Qt::NoPen);
                p.setBrush(pick);
                p.drawRoundedRect(r, 4, 4);
            }
            const bool cut = cut_[i];
            p.setFont(cut ? struck : font_);
            p.setPen(cut ? muted : text);
            // drawText() takes the baseline, not the top: a chip at y = 22 with an ascent of 12
            // draws its text at 22 + 1 + 12 = 35.
            const QPointF baseline(r.x() + kPadX, r.y() + kPadY + metrics.ascent());
            p.drawText(baseline, texts_[i]);
            // An empty spoken_ equals no index, and a cut word gets no underline even when it is
            // the spoken one.
            if (!cut && spoken_ == i) {
                const double y = baseline.y() + metrics.underlinePos();
                p.setPen(QPen(Theme::accent(), std::max(1.0, metrics.lineWidth())));
                p.drawLine(QPointF(baseline.x(), y), QPointF(r.right() - kPadX, y));
            }
        }
    }
}

void WordChips::mousePressEvent(QMouseEvent* event) {
    pressed_.reset();
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = chipAt(event->position());
    // Shift counts as it was at the press; letting go of it before the button doesn't change the
    // tap.
    pressedShift_ = event->modifiers().testFlag(Qt::ShiftModifier);
}

void WordChips::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const std::optional<std::size_t> at = chipAt(event->position());
    // Emptied before the callback runs, so one press gives at most one tap. Releasing over another
    // chip or in a gap gives none.
    const std::optional<std::size_t> pressed = std::exchange(pressed_, std::nullopt);
    if (pressed && at == pressed && tap_) tap_(*at, pressedShift_);
}

QString WordChips::paintedName(int index) const {
    const auto i = static_cast<std::size_t>(index);
    // A negative index becomes a huge unsigned value, so this check turns it away too.
    if (i >= texts_.size()) return {};
    return cut_[i] ? i18n("%1, removed").arg(texts_[i]) : texts_[i];
}

QRect WordChips::paintedRect(int index) const {
    const QRect r = chipRect(static_cast<std::size_t>(index)).toAlignedRect();
    // Clipped to the visible part of the widget; a chip scrolled out of view gives an empty
    // rectangle.
    return r.intersected(visibleRegion().boundingRect());
}

bool WordChips::paintedSelected(int index) const {
    return picked_ && picked_->contains(static_cast<std::size_t>(index));
}

// Takes the same callback as a mouse click, without Shift, so assistive tools act on one word at a
// time.
void WordChips::pressPainted(int index) {
    if (tap_ && static_cast<std::size_t>(index) < texts_.size())
        tap_(static_cast<std::size_t>(index), false);
}

} // namespace velmo::ui
