#include "ui/inspector/edit_field.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

namespace velmo::ui {

namespace {

QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

LineField::LineField(std::function<QString()> placeholder, Binding<std::string> text,
                     std::function<void()> onReturn, QWidget* parent)
    : QLineEdit(parent), placeholder_(std::move(placeholder)), text_(std::move(text)) {
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setClearButtonEnabled(false);
    // textEdited is the user's typing only; setText() never writes back.
    QObject::connect(this, &QLineEdit::textEdited, this,
                     [this](const QString& t) { text_.set(t.toStdString()); });
    QObject::connect(this, &QLineEdit::returnPressed, this, [onReturn = std::move(onReturn)] {
        if (onReturn) onReturn();
    });
    refresh();
}

void LineField::refresh() {
    QString wanted = placeholder_();
    if (placeholderText() != wanted) {
        setPlaceholderText(wanted);
        setAccessibleName(wanted);
    }
    QString now = qt(text_.get());
    if (text() != now) setText(now);
}

TextBox::TextBox(const QString& placeholder, Binding<std::string> text,
                 std::function<void()> onReturn, QWidget* parent)
    : QPlainTextEdit(parent), text_(std::move(text)), onReturn_(std::move(onReturn)) {
    QFont f = font();
    f.setPixelSize(12);
    setFont(f);
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        if (!updating_) text_.set(toPlainText().toStdString());
    });
    refresh();
    fitHeight();
}

void TextBox::refresh() {
    QString now = qt(text_.get());
    if (toPlainText() == now) return;
    updating_ = true;
    setPlainText(now);
    updating_ = false;
}

void TextBox::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        if (onReturn_) onReturn_();
        event->accept();
        return;
    }
    if (enter) {
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TextBox::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text into other lines.
    if (event->size().width() != event->oldSize().width()) fitHeight();
}

void TextBox::fitHeight() {
    // One line at least, growing as the text wraps. Asking for a block's rectangle lays it out
    // at the width it has now; the document's line count only knows what was painted.
    // The blocks' own heights, as their lines are laid out: a laid-out line can be taller than
    // the font's line spacing.
    auto* layout = document()->documentLayout();
    double text = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        text += layout->blockBoundingRect(b).height();
    const double frame = 2 * (frameWidth() + document()->documentMargin());
    setFixedHeight(
        static_cast<int>(std::ceil(std::max<double>(text, fontMetrics().lineSpacing()) + frame)));
}

} // namespace velmo::ui
