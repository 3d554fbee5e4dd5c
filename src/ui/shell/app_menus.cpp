/*
 * Builds the menu bar and ties its items to the application state, the open editor, the quit flow
 * and the functions handed in. The constructor makes the items, connects them, subscribes to the
 * state's change signal and ends with a first refresh; each later change runs refresh again. The
 * handlers look up the open editor when triggered, so they act on the take shown at that moment.
 */
#include "ui/shell/app_menus.h"

#include "ui/kit/i18n.h"
#include "ui/shell/app_state.h"
#include "ui/shell/quit_flow.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>

namespace velmo::ui {

namespace {

QAction* item(QMenu* menu, const QString& title, const QKeySequence& key = {}) {
    auto* action = menu->addAction(title);
    if (!key.isEmpty()) {
        // With this context the key also works from the application's other windows, not just the
        // one holding the menu.
        action->setShortcut(key);
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    return action;
}

} // namespace

// Made as a child of the window, which deletes it; the application state is held by reference and
// must live at least as long.
AppMenus::AppMenus(QMainWindow& window, AppState& app, QuitFlow& quitFlow, MenuActions actions)
    : QObject(&window), app_(app), actions_(std::move(actions)) {
    auto* bar = window.menuBar();

    auto* file = bar->addMenu(i18n("&File"));
    newRecording = item(file, i18n("New Recording…"), QKeySequence(QStringLiteral("Ctrl+N")));
    importVideo = item(file, i18n("Import Video…"), QKeySequence(QStringLiteral("Ctrl+O")));
    file->addSeparator();
    quit = item(file, i18n("Quit"), QKeySequence(QStringLiteral("Ctrl+Q")));
    // An explicit role keeps Qt from guessing one out of the title, which changes with the
    // language.
    quit->setMenuRole(QAction::QuitRole);

    auto* edit = bar->addMenu(i18n("&Edit"));
    undo = item(edit, i18n("Undo"), QKeySequence(QStringLiteral("Ctrl+Z")));
    redo = item(edit, i18n("Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addSeparator();
    settings = item(edit, i18n("Settings…"), QKeySequence(QStringLiteral("Ctrl+,")));
    settings->setMenuRole(QAction::PreferencesRole);

    auto* recording = bar->addMenu(i18n("&Recording"));
    startRecording = item(recording, i18n("Start Recording  Super+Shift+R"));
    pauseOrResume = item(recording, i18n("Pause or Resume  Super+Shift+P"));
    stopRecording = item(recording, i18n("Stop Recording  Super+Shift+S"));

    auto* take = bar->addMenu(i18n("&Take"));
    exportTake = item(take, i18n("Export…"), QKeySequence(QStringLiteral("Ctrl+E")));
    reveal = item(take, i18n("Show in File Manager"));

    auto* help = bar->addMenu(i18n("&Help"));
    permissions = item(help, i18n("Permissions…"));
    // No update address is configured for this build: install updates with the package manager.
    checkForUpdates = item(help, i18n("Check for Updates…"));

    connect(newRecording, &QAction::triggered, this, [this] {
        // When flushEdits returns false the editor stays open and the capture view is not shown,
        // so the take isn't left with edits still pending.
        if (auto editor = app_.screen().editor; editor && !editor->flushEdits()) return;
        app_.setScreen({});
        app_.setShowCapture(true);
    });
    connect(importVideo, &QAction::triggered, this, [this] {
        if (actions_.importVideo && !app_.importing()) actions_.importVideo();
    });
    // With the quit flow as context object, the connection ends when that object is destroyed.
    connect(quit, &QAction::triggered, &quitFlow, [&quitFlow] { quitFlow.requestQuit(); });
    connect(undo, &QAction::triggered, this, [this] {
        // The local copy of the shared pointer keeps the editor alive through the call, even if
        // the screen changes meanwhile.
        if (auto editor = app_.screen().editor; editor && editor->canUndo()) editor->undo();
    });
    connect(redo, &QAction::triggered, this, [this] {
        if (auto editor = app_.screen().editor; editor && editor->canRedo()) editor->redo();
    });
    const std::pair<QAction*, int> shortcuts[] = {
        {startRecording, 0}, {pauseOrResume, 1}, {stopRecording, 2}};
    // The id is copied under its own name because a structured binding can't be captured directly
    // before C++20.
    for (auto [action, id] : shortcuts)
        connect(action, &QAction::triggered, this, [this, id = id] {
            if (actions_.recordingShortcut) actions_.recordingShortcut(id);
        });
    connect(exportTake, &QAction::triggered, this, [this] {
        if (auto editor = app_.screen().editor) editor->showExport();
    });
    connect(reveal, &QAction::triggered, this, [this] {
        if (auto editor = app_.screen().editor; editor && actions_.reveal)
            actions_.reveal(editor->folder());
    });
    connect(settings, &QAction::triggered, this, [this] {
        if (actions_.settings) actions_.settings();
    });
    connect(permissions, &QAction::triggered, this, [this] { app_.setShowPermissions(true); });

    connect(&app_, &AppState::changed, this, [this] { refresh(); });
    // The signal comes only with the next change, so the starting state is applied here. It must
    // follow the making of the items, which refresh uses without a null test.
    refresh();
}

void AppMenus::refresh() {
    auto editor = app_.screen().editor;
    importVideo->setEnabled(actions_.importVideo && !app_.importing());
    undo->setEnabled(editor && editor->canUndo());
    redo->setEnabled(editor && editor->canRedo());
    // Only the presence of the function counts, not whether a recording runs, so it can be called
    // with 2 while none does. The cast is there because std::function converts to bool only
    // explicitly.
    for (auto* a : {startRecording, pauseOrResume, stopRecording})
        a->setEnabled(static_cast<bool>(actions_.recordingShortcut));
    settings->setEnabled(static_cast<bool>(actions_.settings));
    exportTake->setEnabled(editor != nullptr);
    reveal->setEnabled(editor && actions_.reveal);
    checkForUpdates->setEnabled(false);
}

} // namespace velmo::ui
