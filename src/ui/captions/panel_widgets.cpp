#include "ui/captions/panel_widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmo::ui {

QLabel* panelText(const QString& words, int pixels, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(pixels);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

QVBoxLayout* panelColumn(QWidget* block, int spacing) {
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton* borderedButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    return button;
}

} // namespace velmo::ui
