/*
 * Stacks controls in a column where a row may carry a refresh function and a test for being shown.
 * The factory methods make a control, tie it to a binding and pass it to `add`, which stores the
 * row and brings it up to date at once. After that, `refresh` walks the rows in order and each
 * control pulls its value again, while user input goes back through the same binding.
 */
#include "ui/inspector/row_column.h"

#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>

namespace velmo::ui {

namespace {

QFont sized(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

// A row that starts with a 12-point label; the caller adds the control.
std::pair<QWidget*, QHBoxLayout*> labelledRow(const QString& label, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* caption = new QLabel(label, row);
    // Keeps a label that contains markup from being rendered as rich text.
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(sized(caption->font(), 12));
    h->addWidget(caption);
    return {row, h};
}

} // namespace

ValueSlider::Format formatted(const char* format, double scale, double offset) {
    std::string f = format;
    // The format is held as a string because the returned function outlives the call. The offset
    // is added before scaling: 2 with offset 1 and scale 10 prints 30, not 21.
    return [f, scale, offset](double v) { return numberText(f.c_str(), (v + offset) * scale); };
}

void styleButton(QAbstractButton* button, ButtonLook look) {
    // Only push buttons have a flat mode; other buttons skip this and still get the font, colour
    // and cursor.
    if (auto* push = qobject_cast<QPushButton*>(button))
        push->setFlat(look != ButtonLook::bordered);
    button->setFont(sized(button->font(), look == ButtonLook::link ? 11 : 12));
    if (look != ButtonLook::bordered) {
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, Theme::accent());
        button->setPalette(p);
    }
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

RowColumn::RowColumn(int spacing, QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(spacing);
    // Keeps the rows together at the top when the column is taller than they need.
    layout_->setAlignment(Qt::AlignTop);
}

QWidget* RowColumn::add(QWidget* widget, std::function<void()> refresh, Shown shown) {
    widget->setParent(this);
    layout_->addWidget(widget);
    rows_.push_back({widget, std::move(refresh), std::move(shown)});
    // The parameters have been moved from, so both functions are called through the stored row.
    // The value is filled in before the row's visibility is decided.
    Row& row = rows_.back();
    if (row.refresh) row.refresh();
    if (row.shown) widget->setVisible(row.shown());
    return widget;
}

ValueSlider* RowColumn::slider(const QString& label, Binding<double> value, double min, double max,
                               std::function<void()> onCommit, ValueSlider::Format format,
                               Shown shown) {
    auto* w = new ValueSlider(label, std::move(value), min, max, std::move(onCommit),
                              std::move(format), this);
    add(
        w, [w] { w->refresh(); }, std::move(shown));
    return w;
}

QCheckBox* RowColumn::toggle(const QString& label, Binding<bool> value, Shown shown) {
    auto* w = new QCheckBox(label, this);
    w->setFont(sized(w->font(), 12));
    w->setAccessibleName(label);
    const auto show = [w, value] {
        QSignalBlocker quiet(w);
        w->setChecked(value.get());
    };
    // Any change of state acts: a click, a key or an accessible action. Showing the edit blocks
    // the signal, and a value the edit already holds writes nothing; one the edit refused is
    // shown as it stands.
    QObject::connect(w, &QCheckBox::toggled, w, [value, show](bool on) {
        if (on != value.get()) value.set(on);
        if (on != value.get()) show();
    });
    add(w, show, std::move(shown));
    return w;
}

QComboBox* RowColumn::popupRow(const QString& label, const Choices& titles, Binding<int> index,
                               Shown shown) {
    auto [row, h] = labelledRow(label, this);
    auto* box = new QComboBox(row);
    box->setFont(sized(box->font(), 12));
    box->setAccessibleName(label);
    quietPicker(box);
    for (const auto& [value, title] : titles)
        box->addItem(title, value);
    h->addWidget(box);
    h->addStretch(1);
    // `activated` comes from user picks only, but also when the current item is picked again; the
    // comparison keeps that from writing.
    QObject::connect(box, &QComboBox::activated, box, [index](int i) {
        if (i != index.get()) index.set(i);
    });
    add(
        row,
        [box, index] {
            QSignalBlocker quiet(box);
            // The binding deals in positions in the list, not in the values stored with the items.
            // An index of -1 leaves the box without a current item.
            box->setCurrentIndex(index.get());
        },
        std::move(shown));
    return box;
}

LineField* RowColumn::line(std::function<QString()> placeholder, Binding<std::string> text,
                           std::function<void()> onReturn, Shown shown) {
    auto* w = new LineField(std::move(placeholder), std::move(text), std::move(onReturn), this);
    add(
        w, [w] { w->refresh(); }, std::move(shown));
    return w;
}

TextBox* RowColumn::textBox(const QString& placeholder, Binding<std::string> text,
                            std::function<void()> onReturn, Shown shown) {
    auto* w = new TextBox(placeholder, std::move(text), std::move(onReturn), this);
    add(
        w, [w] { w->refresh(); }, std::move(shown));
    return w;
}

ColourWell* RowColumn::colour(const QString& label, Binding<QColor> value, bool alpha,
                              Shown shown) {
    auto [row, h] = labelledRow(label, this);
    auto* well = new ColourWell(label, std::move(value), alpha, row);
    h->addStretch(1);
    h->addWidget(well);
    // The refresh goes to the well, but visibility applies to the whole row, so the label hides
    // with it.
    add(
        row, [well] { well->refresh(); }, std::move(shown));
    return well;
}

QPushButton* RowColumn::button(const QString& title, std::function<void()> action, ButtonLook look,
                               Shown shown) {
    auto* w = new QPushButton(title, this);
    w->setAccessibleName(title);
    styleButton(w, look);
    // Without an action the button stays unconnected, and the caller can wire up the returned
    // pointer.
    if (action)
        QObject::connect(w, &QPushButton::clicked, w, [action = std::move(action)] { action(); });
    add(w, {}, std::move(shown));
    return w;
}

QLabel* RowColumn::note(const QString& text, Shown shown) {
    auto* w = new QLabel(text, this);
    w->setTextFormat(Qt::PlainText);
    w->setWordWrap(true);
    w->setFont(sized(w->font(), 11));
    Theme::tint(w, QPalette::WindowText, Theme::muted);
    add(w, {}, std::move(shown));
    return w;
}

void RowColumn::refresh() {
    for (Row& row : rows_) {
        // Hidden rows are refreshed too, so a row already has its current value when it appears.
        if (row.refresh) row.refresh();
        if (row.shown) {
            const bool on = row.shown();
            // The first test is true when the state is wrong: hidden but wanted, or shown but
            // unwanted. The second catches a widget that is hidden merely because it was never
            // shown; an explicit setVisible(false) stops Qt from showing it along with its parent.
            // Rows already in the right state are left alone.
            if (row.widget->isHidden() == on ||
                !row.widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
                row.widget->setVisible(on);
        }
    }
}

} // namespace velmo::ui
