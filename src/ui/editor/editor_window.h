#pragma once

// The main window's content while a take is open: the toolbar, the preview with its on-canvas
// editors, the transport row and the timeline below it (whose magnification and empty lanes the
// transport row's controls set), the inspector in a column at the side,
// the title-and-chapters and export sheets, and the alert shown when the edits can't be saved.
// It changes nothing itself: edits, playback and files go through the editor model, leaving
// through AppState.
//
// The inspector and the two sheets come from factories, so each area plugs in on its own; an
// absent one leaves a quiet placeholder (or a disabled button).
//
// Keys: the single-key commands act wherever the keyboard is in the editor (it takes it when
// shown and when the preview or the transport row is clicked), except in a field that takes
// typing and for the arrows, Home, End and page keys of a focused slider, spin box, list or
// pop-up; presses with Ctrl, Alt or Super pass on to the menus.
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/editor/transport_bar.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QDialog;
class QMessageBox;

namespace velmo::ui {

class AppState;
class AutomationStatus;
class EditorToolbar;
class PreviewPoster;
class PreviewView;

class EditorWindow : public QWidget {
public:
    using Model = std::shared_ptr<EditorModel>;
    struct Services {
        std::function<QWidget*(const Model&)> inspector;
        // Sheets opened window-modally over the editor; each closes itself.
        std::function<QDialog*(const Model&)> metadataSheet;
        std::function<QDialog*(const Model&)> exportSheet;
        // The transport row's sound chooser and refusal sound.
        TransportBar::Services transport;
        // The clock the model times its card shows with. Absent: the monotonic clock.
        Clock* clock = nullptr;
        // What the preview shows until its first frame; none: black.
        std::shared_ptr<PreviewPoster> poster;
    };

    EditorWindow(AppState& app, Model model, Services services, QWidget* parent = nullptr);
    ~EditorWindow() override;

    const Model& model() const { return model_; }
    EditorToolbar* toolbar() const { return toolbar_; }
    PreviewView* preview() const { return preview_; }
    TransportBar* transport() const { return transport_; }
    QWidget* inspectorColumn() const { return inspector_; }
    QMessageBox* saveAlert() const { return saveAlert_; }
    AutomationStatus* statusBadge() const { return badge_; }

    // The back button: save, then show the library; a failed save keeps the editor open.
    void back();
    // Leaves for the library without saving (offered by the save alert).
    void leave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow(EditorModel::Field field);
    void syncExport();
    void showSaveAlert();
    void placeBadge();

    AppState& app_;
    Model model_;
    Services services_;
    EditorToolbar* toolbar_ = nullptr;
    PreviewView* preview_ = nullptr;
    TransportBar* transport_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* inspector_ = nullptr;
    AutomationStatus* badge_ = nullptr;
    QPointer<QDialog> exportSheet_;
    QPointer<QDialog> metadataSheet_;
    QPointer<QMessageBox> saveAlert_;
    bool focusedOnce_ = false;
    Subscription changes_;
};

} // namespace velmo::ui
