/*
 * Turns a take's byte count, name and pixel size into short display texts, with a fixed text for
 * values that can't be shown as a number.
 */
#include "ui/library/take_texts.h"

#include "model/unicode_text.h"
#include "ui/kit/i18n.h"

#include <QLocale>
#include <cmath>

namespace velmo::ui {

QString byteCountText(std::int64_t bytes) {
    if (bytes <= 0) return i18n("Zero KB");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Works character by character, so "a\r\nb" gets two spaces, one for each half of the line break.
QString oneLineName(const std::string& name) {
    QString line;
    for (QChar c : QString::fromStdString(name)) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' ||
            c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == u'\u0085')
            line += u' ';
        else if (!text::isDirectionControl(c.unicode()))
            line += c;
    }
    return line;
}

QString pixelSizeText(Size size) {
    // Far beyond any screen, yet well inside a 64-bit whole number.
    constexpr double kLimit = 1e12;
    // Must pass before the casts below: converting NaN, infinity or a value outside the integer's
    // range is undefined in C++. A width of 1919.9 becomes 1919.
    auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) < kLimit; };
    if (!usable(size.width) || !usable(size.height)) return QStringLiteral("—");
    return QStringLiteral("%1 × %2")
        .arg(static_cast<qlonglong>(size.width))
        .arg(static_cast<qlonglong>(size.height));
}

} // namespace velmo::ui
