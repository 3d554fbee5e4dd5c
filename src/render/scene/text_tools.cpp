/*
 * Builds fonts at a requested pixel height, measures and wraps text with them, and cuts strings at
 * grapheme boundaries. The device given to renderFont supplies the resolution for its point size,
 * so measuring and layout must use that device's resolution too, or the text comes out at another
 * size.
 */
#include "render/scene/text_tools.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace velmo {

namespace {

QString family(FontDesign design) {
    switch (design) {
    case FontDesign::serif:
        return QStringLiteral("DejaVu Serif");
    case FontDesign::mono:
        return QStringLiteral("DejaVu Sans Mono");
    case FontDesign::system:
    case FontDesign::rounded:
        break;
    }
    return QStringLiteral("DejaVu Sans");
}

} // namespace

QFont renderFont(const QPaintDevice& device, double pixels, QFont::Weight weight,
                 FontDesign design) {
    QFont font(family(design));
    font.setStyleHint(design == FontDesign::serif  ? QFont::Serif
                      : design == FontDesign::mono ? QFont::Monospace
                                                   : QFont::SansSerif);
    font.setWeight(weight);
    // Point sizes are fractional where pixel sizes are not; the device's resolution turns them
    // back into exactly `pixels`.
    const int dpi = std::max(1, device.logicalDpiY());
    // At 96 dpi, 16 pixels become 16 × 72 / 96 = 12 points. The floor of 0.01 keeps the size
    // positive, as Qt requires.
    font.setPointSizeF(std::max(pixels, 0.01) * 72.0 / dpi);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

double textWidth(const QPaintDevice& device, const QFont& font, const QString& text) {
    return QFontMetricsF(font, &device).horizontalAdvance(text);
}

Paragraph layoutParagraph(const QPaintDevice& device, const QString& text, const QFont& font,
                          double width, Qt::Alignment align) {
    Paragraph p;
    p.layout = std::make_unique<QTextLayout>(text, font, const_cast<QPaintDevice*>(&device));
    QTextOption option(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.layout->setTextOption(option);
    p.layout->beginLayout();
    double y = 0, widest = 0;
    // createLine() returns an invalid line once the text is used up. The width must be set before
    // height and natural width are read, since it decides what the line holds.
    for (QTextLine line = p.layout->createLine(); line.isValid(); line = p.layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    p.layout->endLayout();
    p.size = QSizeF(widest, y);
    return p;
}

// The finder starts at position 0 and returns -1 past the end, so each successful step closes one
// grapheme and empty text counts 0.
int graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() >= 0)
        ++n;
    return n;
}

QString graphemePrefix(const QString& text, int n) {
    if (n <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < n; ++i) {
        // Boundaries are UTF-16 offsets, so the cut never splits a surrogate pair or combining
        // sequence. If n exceeds the count, `end` stays at the last boundary and the whole text is
        // returned.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) break;
        end = static_cast<int>(next);
    }
    return text.left(end);
}

} // namespace velmo
