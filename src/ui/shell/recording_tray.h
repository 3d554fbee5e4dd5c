#pragma once

// The stop item in the desktop's tray while a recording runs: a stop symbol whose click, or
// the "Stop recording" entry of its menu, stops the recording. The elapsed time goes in its
// tooltip unless the notch bar shows it. Clicks go to StatusTarget::shared(), which each new
// recording points at its own stop, so an item left over from an earlier one stops the newest.
// Without a tray the panel and the notch bar carry the controls.
//
// Threads: main thread.

#include <QObject>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace velmo::ui {

class StatusTarget {
public:
    static StatusTarget& shared();
    std::function<void()> onClick;
    void click() {
        if (onClick) onClick();
    }
};

class RecordingTray final : public QObject {
public:
    // Hidden until show(). With `showsTime` the tooltip carries the elapsed time from " 0:00".
    explicit RecordingTray(bool showsTime, QObject* parent = nullptr);
    ~RecordingTray() override;

    void show();
    void setElapsed(double seconds);
    // Text beside the symbol: empty, or " " and the elapsed time.
    const QString& title() const { return title_; }
    QSystemTrayIcon& icon() { return *icon_; }
    QMenu& menu() { return *menu_; }

private:
    void refreshTooltip();

    bool showsTime_;
    QString title_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_;
};

} // namespace velmo::ui
