/*
 * Puts thin layers over the shared kit's labels, hairlines and pickers: word wrap, titles shrunk
 * to fit their column, capped picker widths and selection by stored id.
 */
#include "ui/recording/setup_parts.h"

#include "ui/kit/controls.h"
#include "ui/kit/theme.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>

namespace velmo::ui::setup_parts {

QLabel* label(const QString& text, int pixels, const QColor& colour, QWidget* parent, bool wrap,
              QFont::Weight weight) {
    auto* l = textLabel(text, pixels, weight, colour, parent);
    l->setWordWrap(wrap);
    return l;
}

QLabel* label(const QString& text, int pixels, Theme::Colour colour, QWidget* parent, bool wrap,
              QFont::Weight weight) {
    auto* l = textLabel(text, pixels, weight, colour, parent);
    l->setWordWrap(wrap);
    return l;
}

QFrame* divider(QWidget* parent) {
    return hairline(parent, Theme::line);
}

void fitTitle(QLabel* title, const QString& text) {
    QFont f = title->font();
    // Each text starts at 13 again, so a shorter one regains the full size. A title 135 wide at 13
    // and 125 at 12 gets 12; one still over 128 at 11 keeps 11.
    for (int pixels : {13, 12, 11}) {
        f.setPixelSize(pixels);
        if (QFontMetrics(f).horizontalAdvance(text) <= kTitleWidth) break;
    }
    title->setFont(f);
    title->setText(text);
}

void quietCombo(QComboBox* box, int maxWidth) {
    quietPicker(box);
    if (maxWidth > 0) box->setMaximumWidth(maxWidth);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void selectData(QComboBox* box, const QString& id) {
    // findData gives -1 for an unknown id; an empty box stays without a selection.
    int at = box->findData(id);
    box->setCurrentIndex(at >= 0 ? at : 0);
}

} // namespace velmo::ui::setup_parts
