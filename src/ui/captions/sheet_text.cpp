#include "ui/captions/sheet_text.h"

#include "ui/kit/theme.h"

#include <QLabel>

namespace velmo::ui {

namespace {

constexpr int kCaptionPixels = 11;

} // namespace

QLabel* sheetText(const QString& text, int pixels, QFont::Weight weight, const QColor& colour,
                  QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

QLabel* sheetNote(QWidget* parent) {
    return sheetText({}, kCaptionPixels, QFont::Normal, Theme::muted(), parent);
}

QLabel* sheetError(QWidget* parent) {
    auto* label = sheetText({}, kCaptionPixels, QFont::Normal, Theme::rec(), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

} // namespace velmo::ui
