#pragma once

// Every way out of the application goes through one flush of the open take: the Quit command,
// closing the main window, the desktop session logging out, and SIGTERM, SIGINT or SIGHUP.
// When the save fails on a quit the user asked for, the application stays open and shows why; the
// alert also lets the user quit without saving, so a broken disk never traps them. A signal is
// not asked: it ends the application whatever an alert shows, after one more try to save, and a
// second signal while the work is being ended ends it at once.
//
// Threads: main thread; the signal handler only writes a byte to a pipe.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <functional>
class QSessionManager;
class QSocketNotifier;

namespace velmo::ui {

class AppState;

class QuitFlow : public QObject {
public:
    // Installs the signal handlers (once per process) and listens for session logout.
    explicit QuitFlow(AppState& app);
    ~QuitFlow() override;

    // Saves the open take and quits with status 0; when the save fails, shows the save error.
    // Work still running in the background is ended first (see finishWork).
    void requestQuit();
    // What SIGTERM, SIGINT and SIGHUP do: saves what can be saved and quits, also while the save
    // failure shows; edits that can't be saved are logged as lost.
    void endForSignal();
    // Ends the work that must not outlive the application (the after-recording automation) and
    // calls `then` on the main thread once it has stopped. None: nothing to end.
    std::function<void(std::function<void()> then)> finishWork;
    // Called once the quit can no longer be refused, before the work is ended.
    std::function<void()> leaving;
    // Saves the open take; true when nothing was pending or the save worked.
    bool flush();

    QMessageBox* failureAlert() const { return alert_; }

private:
    void commitData(QSessionManager& manager);
    void showFailure();
    void leave();

    AppState& app_;
    QSocketNotifier* notifier_ = nullptr;
    QPointer<QMessageBox> alert_;
    bool quitting_ = false; // waiting for finishWork
};

} // namespace velmo::ui
