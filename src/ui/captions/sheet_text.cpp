/*
 * Builds two labels without text at one shared size; the error one starts hidden and lets the
 * mouse select its text, so a message can be copied.
 */
#include "ui/captions/sheet_text.h"

#include "ui/kit/controls.h"
#include "ui/kit/theme.h"

#include <QLabel>

namespace velmo::ui {

namespace {

constexpr int kCaptionPixels = 11;

} // namespace

QLabel* sheetNote(QWidget* parent) {
    return textLabel({}, kCaptionPixels, QFont::Normal, Theme::muted, parent);
}

QLabel* sheetError(QWidget* parent) {
    auto* label = textLabel({}, kCaptionPixels, QFont::Normal, Theme::rec(), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

} // namespace velmo::ui
