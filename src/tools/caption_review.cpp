/*
 * Judges whether a caption is too long by wrapping it word by word and counting lines. The width
 * measure is passed in, so the wrapping itself doesn't depend on a font; captionTextWidth supplies
 * one based on the render font.
 */
#include "render/scene/text_tools.h"
#include "tools/production_tools.h"

#include <QImage>

namespace velmo {

namespace {

constexpr double kShortSide = 1080;
constexpr double kFontScale = 46; // caption size 1 is 46 pixels at a short side of 1080
constexpr int kMaxLines = 3;

// In pixels at the 1080 short side, the same scale as the font size. A non-wide format 1080 across
// allows 928.8.
double maxLineWidth(Aspect aspect) {
    const double width = aspectSize(aspect, kShortSide).width;
    return width * (aspect == Aspect::wide ? 0.7 : 0.86);
}

// Splits at spaces only; runs of spaces give no empty words.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t space = text.find(' ', from);
        if (space == std::string::npos) space = text.size();
        if (space > from) words.push_back(text.substr(from, space - from));
        from = space + 1;
    }
    return words;
}

} // namespace

ProductionTools::TextWidth ProductionTools::captionTextWidth() {
    return [](const std::string& text, double pixels) {
        // Only a device to measure against; nothing is painted on it.
        const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
        const QFont font = renderFont(device, pixels, QFont::DemiBold);
        return velmo::textWidth(device, font, QString::fromStdString(text));
    };
}

bool ProductionTools::captionNeedsReview(const std::string& text, const CaptionStyle& style,
                                         Aspect aspect, const TextWidth& width) {
    const double limit = maxLineWidth(aspect);
    const double pixels = style.size * kFontScale;
    int lines = 1;
    std::string line;
    for (const std::string& word : wordsOf(text)) {
        // Wrapping can't help a single word that is wider than the line.
        if (width(word, pixels) > limit) return true;
        const std::string candidate = line.empty() ? word : line + " " + word;
        if (width(candidate, pixels) > limit) {
            ++lines;
            line = word;
        } else {
            line = candidate;
        }
    }
    // Empty text counts as one line and passes; a fourth line is too many.
    return lines > kMaxLines;
}

} // namespace velmo
