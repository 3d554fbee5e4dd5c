#pragma once

// Text for the pictures drawn on the processor: fonts at exact pixel sizes, paragraphs laid out
// in a width, and counting of user-perceived characters. Needs a QGuiApplication (the command
// line and the self-test run one on the offscreen platform). Any thread.

#include <QFont>
#include <QPaintDevice>
#include <QSizeF>
#include <QString>
#include <QTextLayout>
#include <memory>

namespace velmo {

// The look of a typeface: the system sans, a rounded one (none on Linux: the sans stands in),
// serif or monospaced.
enum class FontDesign { system, rounded, serif, mono };

// A font of `pixels` pixels on `device` (whatever its resolution).
QFont renderFont(const QPaintDevice& device, double pixels, QFont::Weight weight,
                 FontDesign design = FontDesign::system);

// Width of a single line of text in `font`, as drawn on `device`.
double textWidth(const QPaintDevice& device, const QFont& font, const QString& text);

// A paragraph laid out in `width` pixels: lines broken at word boundaries, each line's leading
// included; `size` is the widest line by the lines' total height.
struct Paragraph {
    std::unique_ptr<QTextLayout> layout;
    QSizeF size;
};
Paragraph layoutParagraph(const QPaintDevice& device, const QString& text, const QFont& font,
                          double width, Qt::Alignment align = Qt::AlignLeft);

// Number of user-perceived characters, and the text's first n of them.
int graphemeCount(const QString& text);
QString graphemePrefix(const QString& text, int n);

} // namespace velmo
