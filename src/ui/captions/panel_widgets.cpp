/*
 * Builds the captions panel's shared labels, stacks and buttons, with sizes, margins and names set
 * in one place.
 */
#include "ui/captions/panel_widgets.h"

#include "ui/kit/controls.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo::ui {

QLabel* panelText(const QString& words, int pixels, const QColor& colour, QWidget* parent) {
    return textLabel(words, pixels, QFont::Normal, colour, parent);
}

QLabel* panelText(const QString& words, int pixels, Theme::Colour colour, QWidget* parent) {
    return textLabel(words, pixels, QFont::Normal, colour, parent);
}

QVBoxLayout* panelColumn(QWidget* block, int spacing) {
    // Constructing the layout on the block installs it there; a widget holds one layout, so the
    // block must not have one yet.
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton* borderedButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    // Set once from the title: a later setText() leaves this name as it was.
    button->setAccessibleName(title);
    return button;
}

} // namespace velmo::ui
