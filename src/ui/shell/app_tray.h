#pragma once

// The application's item in the desktop's tray while its main window is closed: the program
// keeps running then (global shortcuts and links go on working), and the item brings the
// window back or quits. It leaves the tray as soon as the window shows again. Without a tray
// a second `velmo` brings the window back.
//
// Threads: main thread.

#include <QObject>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace velmo::ui {

class AppTray final : public QObject {
public:
    // `show` brings the window back; `quit` asks to quit.
    AppTray(QWidget& window, std::function<void()> show, std::function<void()> quit);
    ~AppTray() override;

    // The window was closed: it hides and the item shows.
    void windowClosed();
    QSystemTrayIcon& icon() { return *icon_; }
    QMenu& menu() { return *menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window_;
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon* icon_;
};

} // namespace velmo::ui
