#pragma once

// The content of the floating control panel: a status row with pause and stop, the live camera
// picture, the private notes or the teleprompter, and a footer with a two-step discard, a
// two-step restart and the teleprompter switch. It follows the recorder's state and clock and the
// settings velmo.notes, velmo.prompter and velmo.prompterSpeed. Typed notes reach the
// settings at most every half second and when the panel closes, not at every key.
//
// Where the take's pictures hold our windows, the panel is its status row alone: nothing the
// user typed (notes, prompter) and no camera picture is ever on the screen. The status row
// gives way to the notch bar while the take is live, following velmo.notchBar at once.
//
// Threads: main thread. Its timers run on the main loop and end with the view.

#include "model/json_fields.h"
#include "platform/process/main_loop.h"

#include <QPoint>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace velmo {
class Recorder;
class Settings;
} // namespace velmo

namespace velmo::ui {

class CameraPicture;
class Prompter;
class RecorderSignals;
class SettingsSignals;
class StatusDot;

class ControlsView final : public QWidget {
public:
    struct Calls {
        std::function<void()> stop, discard, restart;
    };
    struct Services {
        Recorder& recorder;
        RecorderSignals& events;
        Settings& settings;
        MainLoop& loop;
        bool translucent = false; // drawn see-through where a compositing manager blends it
        // Starts the window manager's move of the window from a point of it in device pixels;
        // none, or false: the toolkit's own.
        std::function<bool(QWidget&, QPoint)> startMove;
        // The status row alone: no camera, notes, prompter or footer.
        bool statusOnly = false;
    };

    ControlsView(Services services, Calls calls, QWidget* parent = nullptr);
    ~ControlsView() override;

    // Writes notes typed since the last write.
    void flushNotes();
    // Shows the panel as a window; a panel that is its status row alone leaves the screen while
    // the notch bar carries the row.
    void showPanel();
    void closePanel();
    bool statusOnly() const { return services_.statusOnly; }

    QWidget* statusRow() const { return statusRow_; }
    QWidget* footer() const { return footer_; }
    QLabel* statusText() const { return statusText_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* discardButton() const { return discard_; }
    QPushButton* restartButton() const { return restart_; }
    QPushButton* prompterToggle() const { return prompterToggle_; }
    QToolButton* slowerButton() const { return slower_; }
    QToolButton* fasterButton() const { return faster_; }
    QPlainTextEdit* notesEditor() const { return notes_; }
    Prompter* prompter() const { return prompter_; }
    CameraPicture* camera() const { return camera_; }
    bool showsPrompter() const;
    double speed() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void restyle();
    void refresh();
    void fitStatusText();
    void refreshSettings(const QString& key);
    // Restart and Discard act on a second press within three seconds of the first.
    enum class Armed { none, restart, discard };
    void press(Armed button);
    void notesTyped();
    // A click on a control takes the keyboard out of the notes: what is typed next must not
    // land in them.
    void leaveNotes();
    void setSpeed(double speed);
    void store(const char* key, Json value);

    Services services_;
    Calls calls_;
    std::unique_ptr<SettingsSignals> settingsSignals_;
    Armed armed_ = Armed::none;
    bool notesPending_ = false;
    bool restyling_ = false;
    bool panelShown_ = false;
    std::optional<QPoint> pressedAt_; // the left button went down on the background, here
    std::unique_ptr<Timer> confirmReset_;
    std::unique_ptr<Timer> notesWrite_;
    std::unique_ptr<Timer> cameraPoll_;

    QWidget* statusRow_ = nullptr;
    StatusDot* dot_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* stop_ = nullptr;
    CameraPicture* camera_ = nullptr;
    QStackedWidget* middle_ = nullptr;
    QWidget* footer_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    Prompter* prompter_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* restart_ = nullptr;
    QToolButton* slower_ = nullptr;
    QToolButton* faster_ = nullptr;
    QPushButton* prompterToggle_ = nullptr;
};

// A small round mark: orange while paused, recording red otherwise.
class StatusDot final : public QWidget {
public:
    StatusDot(int diameter, QWidget* parent = nullptr);
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    static QColor pausedColour();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool paused_ = false;
};

} // namespace velmo::ui
