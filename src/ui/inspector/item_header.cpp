/*
 * Makes the header row of an item's editor: a label whose text is read from a callback, and a
 * Delete button that acts on the model's selection.
 */
#include "ui/inspector/item_header.h"

#include "editor/editor_model.h"
#include "model/timecode.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/inspector/row_column.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>

namespace velmo::ui {

QString timeRange(double start, double end) {
    return qt(timecode(start, true) + " – " + timecode(end, true));
}

QPushButton* deleteButton(EditorModel& model, QWidget* parent) {
    auto* remove = new QPushButton(i18n("Delete"), parent);
    remove->setAccessibleName(i18n("Delete"));
    remove->setFont(pixelFont(remove->font(), 12));
    QPalette red = remove->palette();
    // Changed on a copy of the palette, so the button's other colours stay as they were.
    red.setColor(QPalette::ButtonText, QColor(220, 53, 69));
    remove->setPalette(red);
    EditorModel* m = &model;
    // Deletes what is selected at the click, not what was selected when the button was made. The
    // model is held by pointer and must outlive the button.
    QObject::connect(remove, &QPushButton::clicked, remove, [m] { m->deleteSelection(); });
    return remove;
}

void addItemHeader(RowColumn& column, EditorModel& model, std::function<QString()> title) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 0);
    auto* text = new QLabel(row);
    text->setTextFormat(Qt::PlainText);
    text->setFont(pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12));
    Theme::tint(text, QPalette::WindowText, Theme::muted);
    auto* remove = deleteButton(model, row);
    h->addWidget(text);
    // Takes the spare width, keeping the text at the left and Delete at the right.
    h->addStretch(1);
    h->addWidget(remove);
    column.add(row, [text, title = std::move(title)] {
        const QString now = title();
        if (text->text() != now) text->setText(now);
    });
}

} // namespace velmo::ui
