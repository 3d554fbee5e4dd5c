#pragma once

// A column of bound controls, the building block of every inspector section: each row is one
// control of a kind (slider, toggle, choice, text, colour, button, or any widget) with an
// optional predicate that decides whether it is shown. refresh() re-reads every value and every
// predicate without writing anything back.
//
// Threads: main thread.

#include "ui/inspector/colour_well.h"
#include "ui/inspector/edit_field.h"
#include "ui/kit/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velmo::ui {

using Shown = std::function<bool()>;
using Choices = std::vector<std::pair<int, QString>>;

// Slider read-outs: the value (plus `offset`, times `scale`) in a printf format.
ValueSlider::Format formatted(const char* format, double scale = 1, double offset = 0);

// Bordered (12 points), borderless in the accent colour (12 points), or the small borderless
// kind of minor actions (11 points).
enum class ButtonLook { bordered, borderless, link };

class RowColumn final : public QWidget {
public:
    explicit RowColumn(int spacing = 10, QWidget* parent = nullptr);

    ValueSlider* slider(const QString& label, Binding<double> value, double min, double max,
                        std::function<void()> onCommit,
                        ValueSlider::Format format = ValueSlider::percent, Shown shown = {});
    QCheckBox* toggle(const QString& label, Binding<bool> value, Shown shown = {});
    template <class T>
    Segmented<T>* segmented(std::vector<std::pair<T, QString>> options, Binding<T> value,
                            Shown shown = {}) {
        auto* w = new Segmented<T>(std::move(options), std::move(value), this);
        add(
            w, [w] { w->refresh(); }, std::move(shown));
        return w;
    }
    // A pop-up menu with its label beside it; nothing chosen when the value matches no option.
    template <class T>
    QComboBox* popup(const QString& label, std::vector<std::pair<T, QString>> options,
                     Binding<T> value, Shown shown = {}) {
        auto values = std::make_shared<std::vector<T>>();
        Choices titles;
        for (auto& [v, title] : options) {
            titles.emplace_back(static_cast<int>(values->size()), title);
            values->push_back(v);
        }
        return popupRow(
            label, titles,
            {[values, value] {
                 T now = value.get();
                 for (std::size_t i = 0; i < values->size(); ++i)
                     if ((*values)[i] == now) return static_cast<int>(i);
                 return -1;
             },
             [values, value](const int& i) { value.set(values->at(static_cast<std::size_t>(i))); }},
            std::move(shown));
    }
    LineField* line(std::function<QString()> placeholder, Binding<std::string> text,
                    std::function<void()> onReturn, Shown shown = {});
    TextBox* textBox(const QString& placeholder, Binding<std::string> text,
                     std::function<void()> onReturn, Shown shown = {});
    ColourWell* colour(const QString& label, Binding<QColor> value, bool alpha, Shown shown = {});
    QPushButton* button(const QString& title, std::function<void()> action,
                        ButtonLook look = ButtonLook::bordered, Shown shown = {});
    // A small note in the muted colour, wrapping.
    QLabel* note(const QString& text, Shown shown = {});
    // Any other widget, with its own refresh.
    QWidget* add(QWidget* widget, std::function<void()> refresh = {}, Shown shown = {});

    // Re-reads every row: values, then which rows are shown.
    void refresh();

private:
    QComboBox* popupRow(const QString& label, const Choices& titles, Binding<int> index,
                        Shown shown);

    struct Row {
        QWidget* widget;
        std::function<void()> refresh;
        Shown shown;
    };
    std::vector<Row> rows_;
    QVBoxLayout* layout_;
};

// Gives a button one of the looks above.
void styleButton(QAbstractButton* button, ButtonLook look);

} // namespace velmo::ui
