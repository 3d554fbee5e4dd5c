/*
 * Builds the rows that item editors are made of, and swaps the whole editor when another item is
 * selected. The row builders give RowColumn a closure that reads the text or state again at a
 * refresh, so a label or button never has to be told about a change. ItemHost works the same way
 * one level up: a refresh compares keys, makes an editor if needed and passes the refresh on.
 */
#include "ui/inspector/item_editor.h"

#include "model/timecode.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QFontDatabase>
#include <QHBoxLayout>

namespace velmo::ui {

ItemHost::ItemHost(Key key, Make make, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), make_(std::move(make)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
}

void ItemHost::refresh() {
    std::string key = key_();
    // An empty key equals the initial shown_, so made_ is what lets the first refresh call make_
    // even with nothing selected. Later, going from item A to item B makes a new editor, while a
    // change within A keeps the one it has.
    if (!made_ || key != shown_) {
        made_ = true;
        shown_ = key;
        if (editor_) {
            // The old editor may be the sender of the signal that led here: let it go later.
            editor_->hide();
            editor_->deleteLater();
        }
        // make_ may return null, as addSelectedItem does for an empty key; the host then stays
        // empty.
        editor_ = make_(key);
        if (editor_) layout_->addWidget(editor_);
    }
    // Runs for an editor made just above too, which is how its rows get their first values.
    if (editor_) editor_->refresh();
}

namespace {

QWidget* header(RowColumn& column, std::function<QString()> text, HeaderLook look,
                const QIcon& icon, QPushButton* button, Shown shown) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 6, 0, 0);
    h->setSpacing(6);
    if (!icon.isNull()) {
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("kindMark"));
        // The picture is drawn once per appearance: a live icon gives the colour of the moment.
        Theme::follow(mark, [mark, icon] { mark->setPixmap(icon.pixmap(14, 14)); });
        h->addWidget(mark);
    }
    auto* label = new QLabel(row);
    label->setTextFormat(Qt::PlainText);
    label->setFont(pixelFont(label->font(), look == HeaderLook::title ? 13 : 12,
                             look == HeaderLook::title ? QFont::Medium : QFont::Normal));
    // The button can arrive without a parent; from here on the row owns it.
    button->setParent(row);
    h->addWidget(label, 1);
    h->addWidget(button);
    column.add(
        row, [label, text = std::move(text)] { label->setText(text()); }, std::move(shown));
    return row;
}

} // namespace

void addDeleteHeader(RowColumn& column, EditorModel& model, std::function<QString()> text,
                     const QIcon& icon) {
    header(column, std::move(text), HeaderLook::title, icon, deleteButton(model), {});
}

QWidget* addHeader(RowColumn& column, std::function<QString()> text, HeaderLook look,
                   const QIcon& icon, const QString& button, std::function<void()> action,
                   Shown shown) {
    auto* b = new QPushButton(button);
    b->setAccessibleName(button);
    styleButton(b, ButtonLook::link);
    // The button is also the context object, so the connection and the action it holds go away
    // with it.
    QObject::connect(b, &QPushButton::clicked, b, std::move(action));
    return header(column, std::move(text), look, icon, b, std::move(shown));
}

QWidget* addPresets(RowColumn& column, const std::vector<double>& values,
                    std::function<bool(double)> lit, std::function<void(double)> pick,
                    const QString& group) {
    auto* row = new QWidget;
    row->setAccessibleName(group);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    std::vector<std::pair<QPushButton*, double>> buttons;
    for (double v : values) {
        // %g drops trailing zeros, so 2.0 gives "2×".
        auto* b = new QPushButton(numberText("%g×", v), row);
        b->setAccessibleName(b->text());
        styleButton(b, ButtonLook::bordered);
        b->setFont(pixelFont(b->font(), 11));
        QObject::connect(b, &QPushButton::clicked, b, [pick, v] { pick(v); });
        h->addWidget(b);
        buttons.emplace_back(b, v);
    }
    h->addStretch(1);
    // The buttons keep no chosen state: lit is asked about each value at a refresh, so a value set
    // elsewhere moves the tint, and one that matches no preset leaves them all plain.
    column.add(row, [buttons, lit = std::move(lit)] {
        for (auto [b, v] : buttons)
            tint(b, lit(v));
    });
    return row;
}

QLabel* addText(RowColumn& column, std::function<QString()> text, int points, bool muted,
                Shown shown) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(pixelFont(label->font(), points));
    if (muted) {
        Theme::tint(label, QPalette::WindowText, Theme::muted);
    }
    column.add(
        label, [label, text = std::move(text)] { label->setText(text()); }, std::move(shown));
    return label;
}

} // namespace velmo::ui
