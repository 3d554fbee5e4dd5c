/*
 * Paints the timeline's rounded blocks, their labels and the freeze markers from pictures and text
 * layouts kept in four caches, so that repainting mostly copies pixels. Wide blocks of one look
 * share a single small picture stretched to their width, while narrow ones get a picture per
 * width. Labels are not part of the block pictures: they are laid out once per text and room and
 * drawn by a call of their own. Each picture's key carries the device pixel ratio beside the look,
 * so screens of different scale never share one. The caches have no lock, so all calls belong on
 * one thread.
 */
#include "ui/timeline/block_art.h"

#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velmo::ui::timeline {
namespace {

using Kind = SegmentLane::Kind;

constexpr double kCap = kHandleWidth; // each cap holds a handle and a rounded corner
constexpr double kRadius = 7;
constexpr double kLabelLead = 10;
// The limit for each of the narrow, marker and label caches. Block widths, durations and texts
// have no natural bound, so a full cache is emptied whole before the next entry goes in.
constexpr std::size_t kMaxCached = 4096;

// Scales the colour's own alpha instead of replacing it: 0.5 on a colour that is already half
// transparent gives 0.25.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha * c.alphaF()));
    return c;
}

double fillOpacity(Kind kind) {
    return kind == Kind::zoom ? 0.3 : 0.2;
}

// The rounded block with its border and both handles over `rect`.
void drawBlock(QPainter& p, const QRectF& rect, Kind kind, bool selected) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = BlockArt::fill(kind);
    const double border = selected ? 2 : 1;
    // A pen paints half its width on each side of the path. The path moves in by that half (1 for
    // the selected border of 2), or the outer half would be cut off at the picture's edge.
    const QRectF edge = rect.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    // A block narrower than two radii gets a smaller one: 8 points wide gives 4 instead of 7.
    const double radius = std::min(kRadius, rect.width() / 2);
    p.setPen(QPen(selected ? Theme::accent() : withAlpha(fill, 0.7), border));
    p.setBrush(withAlpha(fill, fillOpacity(kind)));
    p.drawRoundedRect(edge, radius, radius);
    // The handles: 2 × 12 capsules in the middle of the 9-point areas at each end.
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Theme::text(), 0.5));
    const double mid = rect.top() + rect.height() / 2;
    for (double cx : {rect.left() + kHandleWidth / 2, rect.right() - kHandleWidth / 2})
        p.drawRoundedRect(QRectF(cx - 1, mid - 6, 2, 12), 1, 1);
}

} // namespace

QColor BlockArt::fill(Kind kind) {
    switch (kind) {
    case Kind::section:
        return Theme::section();
    case Kind::screen:
        return Theme::textScreen();
    case Kind::zoom:
        return Theme::zoom();
    case Kind::cut:
        return Theme::cut();
    case Kind::speed:
        return Theme::speed();
    case Kind::scene:
        return Theme::scene();
    case Kind::sound:
    case Kind::caption:
        return Theme::caption();
    case Kind::annotation:
        return Theme::annotation();
    case Kind::mask:
        return Theme::mask();
    }
    // Reached only by a value outside the cases above; the switch has no default.
    return Theme::accent();
}

QColor BlockArt::labelColour(Kind kind, bool dark) {
    if (dark) return Qt::white;
    return QColor::fromRgb(SegmentLane::ink(kind));
}

QFont BlockArt::labelFont() {
    QFont f;
    f.setPixelSize(11);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont BlockArt::markerFont() {
    QFont f;
    f.setPixelSize(10);
    f.setWeight(QFont::DemiBold);
    return f;
}

const QPixmap& BlockArt::blockSlices(Kind kind, bool selected, bool dark, double dpr) {
    const auto ratio = static_cast<std::uint64_t>(std::lround(dpr * 100));
    // The low two bits hold dark and selected, the kind sits above them and the ratio starts at
    // bit 8, so kinds must stay below 64 to keep out of the ratio.
    const std::uint64_t key = (ratio << 8) | (static_cast<std::uint64_t>(kind) << 2) |
                              (selected ? 2u : 0u) | (dark ? 1u : 0u);
    auto found = slices_.find(key);
    if (found != slices_.end()) return found->second;
    // The smallest block with both caps whole: between them is one point of plain middle, which
    // paintBlock stretches.
    const QSizeF size(2 * kCap + 1, kBlockHeight);
    QPixmap art((size * dpr).toSize());
    art.setDevicePixelRatio(dpr);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        drawBlock(p, QRectF(QPointF(0, 0), size), kind, selected);
    }
    // The reference points into the cache and ends with clear().
    return slices_.emplace(key, std::move(art)).first->second;
}

void BlockArt::paintBlock(QPainter& p, const QRectF& rect, Kind kind, bool selected, bool dark,
                          double dpr) {
    // Below this width the two caps and the middle column don't fit, so the block can't be put
    // together from slices.
    if (rect.width() < 2 * kCap + 1) {
        // Narrow blocks come in few widths: one picture per width in device pixels.
        const auto pixels = static_cast<std::uint64_t>(std::lround(rect.width() * dpr));
        const auto ratio = static_cast<std::uint64_t>(std::lround(dpr * 100));
        // The ratio has the 16 bits from 8 to 23 and the width the bits above. At a ratio of 1.5,
        // widths of 10 and 10.2 both round to 15 pixels and share one picture.
        const std::uint64_t key = (pixels << 24) | (ratio << 8) |
                                  (static_cast<std::uint64_t>(kind) << 2) | (selected ? 2u : 0u) |
                                  (dark ? 1u : 0u);
        auto found = narrow_.find(key);
        if (found == narrow_.end()) {
            if (narrow_.size() >= kMaxCached) narrow_.clear();
            QPixmap art(
                QSize(static_cast<int>(pixels), static_cast<int>(std::lround(kBlockHeight * dpr))));
            art.setDevicePixelRatio(dpr);
            art.fill(Qt::transparent);
            {
                QPainter painter(&art);
                drawBlock(painter, QRectF(0, 0, static_cast<double>(pixels) / dpr, kBlockHeight),
                          kind, selected);
            }
            found = narrow_.emplace(key, std::move(art)).first;
        }
        p.drawPixmap(rect.topLeft(), found->second);
        return;
    }
    const QPixmap& art = blockSlices(kind, selected, dark, dpr);
    // Source rectangles count the picture's device pixels, target ones points. With caps of 9
    // points at a ratio of 2, the left cap is pixels 0 to 18, the middle 18 to 20 and the right
    // cap 20 to 38. Only the middle is stretched, so corners and handles keep their shape.
    const double h = kBlockHeight * dpr;
    const double cap = kCap * dpr;
    p.drawPixmap(QRectF(rect.left(), rect.top(), kCap, kBlockHeight), art, QRectF(0, 0, cap, h));
    p.drawPixmap(QRectF(rect.left() + kCap, rect.top(), rect.width() - 2 * kCap, kBlockHeight), art,
                 QRectF(cap, 0, dpr, h));
    p.drawPixmap(QRectF(rect.right() - kCap, rect.top(), kCap, kBlockHeight), art,
                 QRectF(cap + dpr, 0, cap, h));
}

void BlockArt::paintLabel(QPainter& p, const QRectF& rect, const std::string& label, Kind kind,
                          bool dark) {
    // A block 60 points wide leaves 60 - 10 - 9 = 41 for text. Dropping the fraction lets nearly
    // equal widths share a layout.
    const int room = static_cast<int>(rect.width() - kLabelLead - kHandleWidth);
    if (room < 6 || label.empty()) return;
    std::string key = label;
    key += '\n';
    // The number after the last line break is the room, so even a label with line breaks of its
    // own gives a distinct key. The colour isn't in the key because the pen is set at each draw.
    key += std::to_string(room);
    auto found = labels_.find(key);
    if (found == labels_.end()) {
        if (labels_.size() >= kMaxCached) labels_.clear();
        const QFontMetricsF metrics(labelFont_);
        QStaticText text(metrics.elidedText(QString::fromStdString(label), Qt::ElideRight, room));
        // A label containing something like <b> is shown as typed, not read as rich text.
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), labelFont_);
        found = labels_.emplace(std::move(key), std::move(text)).first;
    }
    const QStaticText& text = found->second;
    // The same font as in prepare(); another one would make the text be laid out again.
    p.setFont(labelFont_);
    p.setPen(labelColour(kind, dark));
    p.drawStaticText(
        QPointF(rect.left() + kLabelLead, rect.top() + (rect.height() - text.size().height()) / 2),
        text);
}

QString BlockArt::freezeText(double duration) {
    return numberText("%gs", duration);
}

double BlockArt::freezeWidth(double duration) const {
    const QFontMetricsF metrics(markerFont_);
    // Margin, snowflake, gap, text, margin. marker() uses the same sum for its picture, so the two
    // must change together.
    return 6 + 10 + 3 + metrics.horizontalAdvance(freezeText(duration)) + 6;
}

const QPixmap& BlockArt::marker(const QString& text, bool selected, bool dark, double dpr) {
    std::string key = text.toStdString() + (selected ? "+s" : "+n") + (dark ? "d" : "l") +
                      std::to_string(std::lround(dpr * 100));
    auto found = markers_.find(key);
    if (found != markers_.end()) return found->second;
    if (markers_.size() >= kMaxCached) markers_.clear();
    const QFontMetricsF metrics(markerFont_);
    const QSizeF size(6 + 10 + 3 + metrics.horizontalAdvance(text) + 6, kMarkerHeight);
    // toSize() rounds to the nearest pixel, so 40.3 would become 40 and cut the right border; the
    // extra pixel column leaves room for it.
    QPixmap art((size * dpr).toSize() + QSize(1, 0));
    art.setDevicePixelRatio(dpr);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        const double border = selected ? 2 : 1;
        const QRectF edge =
            QRectF(QPointF(0, 0), size).adjusted(border / 2, border / 2, -border / 2, -border / 2);
        p.setPen(QPen(selected ? Theme::accent() : Theme::speed(), border));
        p.setBrush(withAlpha(Theme::speed(), 0.25));
        p.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
        const QColor ink = dark ? QColor(Qt::white) : QColor::fromRgb(0x1D4A6B);
        p.drawPixmap(QPointF(6, (kMarkerHeight - 10) / 2),
                     symbolPixmap(Symbol::snowflake, 10, ink, dpr));
        p.setFont(markerFont_);
        p.setPen(ink);
        p.drawText(QRectF(6 + 10 + 3, 0, size.width() - 19, kMarkerHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // A later call may empty the full cache, so the reference is to be used at once, as
    // paintFreeze does.
    return markers_.emplace(std::move(key), std::move(art)).first->second;
}

void BlockArt::paintFreeze(QPainter& p, QPointF at, double duration, bool selected, bool dark,
                           double dpr) {
    p.drawPixmap(at, marker(freezeText(duration), selected, dark, dpr));
}

// Block and marker pictures keep the Theme colours they were drawn with, so a change of those
// colours under the same key shows only after this.
void BlockArt::clear() {
    slices_.clear();
    narrow_.clear();
    markers_.clear();
    labels_.clear();
}

} // namespace velmo::ui::timeline
