#pragma once

// The windows of one recording: the floating control panel (top right of the recorded screen,
// on every desktop), the tray's stop item, the countdown, the notch bar and, for an area, the
// outline around it. Made by the recording actions once the recorder is prepared, shown before
// it begins, closed when the recording ends.
//
// Where the capture can't leave our windows out of the take (the X11 root capture, the
// desktop's screen casts), the panel is its status row alone, so the pictures never hold the
// notes, the prompter or the camera picture. The countdown leaves the screen when its last
// second is over, before the writer arms.
//
// Threads: main thread.

#include "platform/process/main_loop.h"
#include "ui/shell/recording_controls.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

class QScreen;
class QWidget;

namespace velmo {
class Recorder;
class Settings;
} // namespace velmo

namespace velmo::ui {

class AreaOutline;
class ControlsView;
class CountdownWindow;
class NotchBar;
class RecorderSignals;
class RecordingTray;

class RecordingPanel final : public RecordingControls {
public:
    struct Services {
        MainLoop& loop;
        Settings& settings;
        RecorderSignals& events;
        bool translucent = false; // a compositing manager blends our windows
        // Keeps the shown panel on every virtual desktop; none: left where it opens.
        std::function<void(QWidget&)> onAllDesktops;
        // Starts the window manager's move of the panel (see ControlsView).
        std::function<bool(QWidget&, QPoint)> startMove;
    };

    RecordingPanel(Recorder& recorder, RecordingControlCalls calls, Services services);
    ~RecordingPanel() override;

    void show() override;
    void close() override;

    ControlsView* panel() const;
    CountdownWindow* countdown() const;
    NotchBar* notch() const;
    AreaOutline* outline() const;
    RecordingTray* tray() const;
    // The recorded screen, or the primary one for camera takes.
    QScreen* screen() const { return screen_; }

private:
    void update();
    void showNotch();
    void showOutline();

    Recorder& recorder_;
    RecordingControlCalls calls_;
    Services services_;
    QScreen* screen_ = nullptr;
    std::unique_ptr<QObject> subscriptions_; // ends every connection to the recorder
    std::unique_ptr<Timer> countdownEnd_;
    QPointer<ControlsView> panel_;
    QPointer<CountdownWindow> countdown_;
    QPointer<NotchBar> notch_;
    QPointer<AreaOutline> outline_;
    QPointer<RecordingTray> tray_;
};

} // namespace velmo::ui
