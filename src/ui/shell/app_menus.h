#pragma once

// The menu bar of the main window: File, Edit, Recording, Take and Help. In-window keys use
// Ctrl; the recording items show the global keys (Super+Shift+R/P/S) in their titles and have
// no key of their own, since the global shortcuts reach the same actions. Enabling follows the
// application state (and the open editor, whose changes the state forwards).
//
// Threads: main thread.

#include <QObject>
#include <filesystem>
#include <functional>

class QAction;
class QMainWindow;

namespace velmo::ui {

class AppState;
class QuitFlow;

// Actions that other parts of the application provide; an item whose action is absent is
// shown disabled.
struct MenuActions {
    std::function<void()> importVideo;
    std::function<void(int)> recordingShortcut; // 0 start, 1 pause or resume, 2 stop
    std::function<void(const std::filesystem::path&)> reveal;
    std::function<void()> settings;
};

class AppMenus : public QObject {
public:
    AppMenus(QMainWindow& window, AppState& app, QuitFlow& quit, MenuActions actions);

    QAction* newRecording = nullptr;
    QAction* importVideo = nullptr;
    QAction* quit = nullptr;
    QAction* undo = nullptr;
    QAction* redo = nullptr;
    QAction* settings = nullptr;
    QAction* startRecording = nullptr;
    QAction* pauseOrResume = nullptr;
    QAction* stopRecording = nullptr;
    QAction* exportTake = nullptr;
    QAction* reveal = nullptr;
    QAction* permissions = nullptr;
    QAction* checkForUpdates = nullptr;

    // Re-evaluates every enabling rule.
    void refresh();

private:
    AppState& app_;
    MenuActions actions_;
};

} // namespace velmo::ui
