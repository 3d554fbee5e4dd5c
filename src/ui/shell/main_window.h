#pragma once

// The main window: the library or the editor of one take (by AppState::screen), the error and
// notice alerts, the permissions sheet, and the check at first show that opens that sheet when
// the screen can't be recorded.
//
// Later areas plug in through WindowAreas; the window creates the library once and a fresh
// editor area for every newly opened editor.
//
// Threads: main thread.

#include "ui/shell/app_state.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

class QDialog;
#include <QMessageBox>
class QStackedWidget;

namespace velmo {
class SetupChecks;
}

namespace velmo::ui {

struct WindowAreas {
    // The library view. Absent: an empty area.
    std::function<QWidget*(AppState&)> home;
    // The editor view of one open editor. Absent: an empty area.
    std::function<QWidget*(AppState&, const std::shared_ptr<OpenEditor>&)> editor;
    // The permissions sheet (a QDialog the window opens window-modally).
    std::function<QDialog*(AppState&)> permissions;
    // Probes what recording needs; the window checks the screen once when first shown.
    std::shared_ptr<SetupChecks> checks;
};

class MainWindow : public QMainWindow {
public:
    static constexpr int kDefaultWidth = 1100, kDefaultHeight = 760;
    static constexpr int kMinWidth = 920, kMinHeight = 620;

    MainWindow(AppState& app, WindowAreas areas);
    ~MainWindow() override;

    // Decides what closing the window does: true to go on (quit), handled by the caller.
    std::function<void()> onCloseRequest;

    QWidget* currentArea() const;
    QMessageBox* openAlert() const { return alert_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showScreen();
    void showAlerts();
    void syncPermissions();
    void checkScreenOnce();

    AppState& app_;
    WindowAreas areas_;
    QStackedWidget* stack_;
    QWidget* home_ = nullptr;
    QWidget* editor_ = nullptr;
    std::shared_ptr<OpenEditor> shownEditor_;
    QPointer<QMessageBox> alert_;
    bool alertIsError_ = false;
    QPointer<QDialog> permissions_;
    bool checked_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo::ui
