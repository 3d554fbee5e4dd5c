#pragma once

// The editor's toolbar: back to the library, the take's name with its length and counts, the
// output aspect, undo and redo, title and chapters, the inspector switch, and Export (or, for a
// screenshot take, Copy Text, Copy Image and Save Image). Buttons take no keyboard focus, so the
// editor's keys keep working after a click.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "model/aspect.h"
#include "ui/kit/controls.h"

#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QBoxLayout;
class QLabel;

namespace velmo::ui {

class EditorToolbar : public QWidget {
public:
    // What the window does for the buttons that reach beyond the model.
    struct Actions {
        std::function<void()> back;
        std::function<void()> titleAndChapters; // absent: the button is disabled
        std::function<void()> toggleInspector;
        std::function<void()> exportMovie;
    };

    EditorToolbar(std::shared_ptr<EditorModel> model, Actions actions, QWidget* parent = nullptr);

    // Re-reads the take's name, the counts, the aspect and the undo state.
    void refresh();

    // "1:15 · Zooms: 3 · Cuts: 0" for a take.
    static QString summary(double duration, std::size_t zooms, std::size_t cuts);

    // The button with this accessible name, or null.
    QAbstractButton* button(const QString& name) const;
    QLabel* titleLine() const { return title_; }
    QLabel* summaryLine() const { return summary_; }
    Segmented<Aspect>* aspectPicker() const { return aspect_; }

private:
    QAbstractButton* addButton(QBoxLayout* into, const QString& title, int icon, const QString& tip,
                               bool prominent, std::function<void()> action);

    std::shared_ptr<EditorModel> model_;
    Actions actions_;
    QLabel* title_;
    QLabel* summary_;
    Segmented<Aspect>* aspect_;
    QAbstractButton* undo_ = nullptr;
    QAbstractButton* redo_ = nullptr;
    Subscription changes_;
};

} // namespace velmo::ui
