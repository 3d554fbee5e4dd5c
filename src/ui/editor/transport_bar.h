#pragma once

// The row above the timeline: play/pause, the playhead clock and the take's length, the Edit, Add
// and Timeline Options menus, and the timeline magnification. Every command is one editor-model
// operation at the playhead; the magnification and "Show Empty Tracks" are the timeline's own
// values, reached through bindings the timeline hands over (local values until it does).
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/kit/binding.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSlider;
class QToolButton;

namespace velmo::ui {

class TransportBar : public QWidget {
public:
    struct Services {
        // Asks for one audio file; `chosen` gets nothing on cancel. Absent: the item is disabled.
        std::function<void(std::function<void(std::optional<std::filesystem::path>)> chosen)>
            chooseSound;
        // The refusal sound. Absent: QApplication::beep.
        std::function<void()> beep;
    };
    struct TimelineOptions {
        Binding<double> zoomLevel;   // 1 fits the whole take
        Binding<bool> showAllTracks; // lanes without items shown too
        // The magnifier's top, which grows with long takes. Absent: 12.
        std::function<double()> maxZoomLevel;
    };

    TransportBar(std::shared_ptr<EditorModel> model, Services services, QWidget* parent = nullptr);

    // The timeline's values; the controls re-read them now and after every change.
    void setTimelineOptions(TimelineOptions options);
    // Re-reads playing and the timeline's values.
    void refresh();
    // "Sound at Playhead…": the chooser, then the model adds the file at the playhead.
    void addSound();

    QToolButton* playButton() const { return play_; }
    QMenu* editMenu() const { return editMenu_; }
    QMenu* addMenu() const { return addMenu_; }
    QMenu* optionsMenu() const { return optionsMenu_; }
    QSlider* magnifier() const { return magnifier_; }
    QAction* showEmptyTracks() const { return showEmpty_; }

private:
    QToolButton* menuButton(QMenu* menu, const QString& title, int icon, bool iconOnly);
    void add(TimelineLane lane);
    double zoomTop() const;

    std::shared_ptr<EditorModel> model_;
    Services services_;
    TimelineOptions options_;
    double localZoom_ = 1;
    bool localShowAll_ = false;
    QToolButton* play_;
    QMenu* editMenu_;
    QMenu* addMenu_;
    QMenu* optionsMenu_;
    QAction* showEmpty_ = nullptr;
    QSlider* magnifier_;
    Subscription subscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo::ui
