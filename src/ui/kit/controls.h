#pragma once

// The small controls of the inspector, the captions panel and the sheets: a section heading, a
// labelled slider with a read-out that reports the end of each change, and a segmented picker.
//
// Threads: main thread.

#include "ui/kit/binding.h"
#include "ui/kit/theme.h"

#include <QButtonGroup>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

class QComboBox;
class QFrame;
class QSlider;

namespace velmo::ui {

// A heading over a group of controls: small semibold muted text, 10 points of space above.
class SectionLabel : public QLabel {
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
};

// "Label ······ 50%" over a slider. Dragging writes the bound value continuously; the commit
// callback runs once when a drag ends, and once for each keyboard or click step.
class ValueSlider : public QWidget {
public:
    using Format = std::function<QString(double)>;
    // The default read-out: the value as a whole percentage (0.456 → "46%").
    static QString percent(double value);

    ValueSlider(const QString& label, Binding<double> value, double min, double max,
                std::function<void()> onCommit, Format format = percent, QWidget* parent = nullptr);

    // Re-reads the bound value (after a change made elsewhere).
    void refresh();
    QSlider* slider() const { return slider_; }
    QString readout() const;

private:
    static constexpr int kSteps = 1000;
    double valueAt(int position) const;
    int positionOf(double value) const;
    void moved(int position);

    Binding<double> value_;
    double min_, max_;
    std::function<void()> onCommit_;
    Format format_;
    QLabel* readout_;
    QSlider* slider_;
    bool updating_ = false;
};

// Shared part of Segmented: one checkable button per option.
class SegmentedBase : public QWidget {
public:
    int current() const;
    QAbstractButton* segment(int index) const;

protected:
    SegmentedBase(const std::vector<QString>& titles, QWidget* parent);
    void check(int index);
    virtual void picked(int index) = 0;

private:
    QButtonGroup group_;
};

// A segmented picker over (value, title) pairs. Picking the current value writes nothing; any
// other pick is written on the next turn of the event loop, outside the click's own handling.
template <class T> class Segmented final : public SegmentedBase {
public:
    Segmented(std::vector<std::pair<T, QString>> options, Binding<T> selection,
              QWidget* parent = nullptr)
        : SegmentedBase(titles(options), parent), options_(std::move(options)),
          selection_(std::move(selection)) {
        refresh();
    }

    void refresh() {
        T now = selection_.get();
        for (std::size_t i = 0; i < options_.size(); ++i)
            if (options_[i].first == now) return check(static_cast<int>(i));
        check(-1);
    }

private:
    static std::vector<QString> titles(const std::vector<std::pair<T, QString>>& options) {
        std::vector<QString> out;
        for (const auto& o : options)
            out.push_back(o.second);
        return out;
    }
    void picked(int index) override {
        T value = options_.at(static_cast<std::size_t>(index)).first;
        if (value == selection_.get()) return;
        later([this, value] {
            selection_.set(value);
            refresh();
        });
    }
    void later(std::function<void()> work);

    std::vector<std::pair<T, QString>> options_;
    Binding<T> selection_;
};

// Queues work on the event loop, dropped when `context` is gone first.
void queueOn(QObject* context, std::function<void()> work);

template <class T> void Segmented<T>::later(std::function<void()> work) {
    queueOn(this, std::move(work));
}

// A horizontal line 1 pixel high in `colour`, between sections; a theme colour follows the
// appearance.
QFrame* hairline(QWidget* parent, const QColor& colour);
QFrame* hairline(QWidget* parent, Theme::Colour colour);

// Plain, wrapping text of `pixels` size and `weight`, in `ink` (invalid: the palette's text); a
// theme colour follows the appearance.
QLabel* textLabel(const QString& text, int pixels, QFont::Weight weight = QFont::Normal,
                  const QColor& ink = {}, QWidget* parent = nullptr);
QLabel* textLabel(const QString& text, int pixels, QFont::Weight weight, Theme::Colour ink,
                  QWidget* parent = nullptr);

// The quiet look of pickers in forms and sheets: flat, and never taking keyboard focus.
void quietPicker(QComboBox* picker);

// A sheet opens with no focused control: the sheet itself holds the focus when it becomes active,
// so no control shows a focus ring, Return and Escape reach the sheet, and the first Tab goes to
// the first control. Call it before the sheet is shown.
void noStartingFocus(QWidget* sheet);

} // namespace velmo::ui
