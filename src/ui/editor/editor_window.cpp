/*
 * Puts the toolbar, preview, transport row, timeline and inspector around one shared EditorModel
 * and connects them. Requests travel through the model: a control changes a field, the observer
 * calls follow, and follow opens or closes the export sheet or shows the save alert. Key presses
 * arrive by two routes, the application-wide filter for a focused child and keyPressEvent for the
 * window itself, and both ask the same two functions in editor_keys.h. Sheets may outlast the
 * window, so their closing callbacks hold weak references. Leaving goes through AppState, and the
 * destructor pauses and saves whatever the cause.
 */
#include "ui/editor/editor_window.h"

#include "ui/editor/editor_keys.h"
#include "ui/editor/editor_toolbar.h"
#include "ui/editor/preview_view.h"
#include "ui/kit/i18n.h"
#include "ui/kit/sheet.h"
#include "ui/kit/theme.h"
#include "ui/shell/app_state.h"
#include "ui/shell/automation_status.h"
#include "ui/timeline/timeline_view.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velmo::ui {

namespace {

// Stands in for the inspector when no factory is given, so the column keeps its place in the
// layout.
QWidget* placeholder(const QString& name, QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(name);
    return area;
}

// The inspector's column: 340 points when the window has room, 330 to 380 at most.
class InspectorColumn : public QWidget {
public:
    using QWidget::QWidget;
    // Only the width is fixed; the height still comes from the layout inside.
    QSize sizeHint() const override { return {340, QWidget::sizeHint().height()}; }
};

// A plain frame is drawn in the WindowText colour, which is why that role carries the line's tint.
QFrame* divider(QWidget* parent, QFrame::Shape shape) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    Theme::tint(line, QPalette::WindowText, Theme::line);
    return line;
}

} // namespace

// Keeps the whole services_ because the sheet factories are called later, when a sheet is asked
// for. The callbacks given to the toolbar read members such as inspector_ and toolbar_ at click
// time, so they may be set up before those widgets exist.
EditorWindow::EditorWindow(AppState& app, Model model, Services services, QWidget* parent)
    : QWidget(parent), app_(app), model_(std::move(model)), services_(std::move(services)) {
    setObjectName(QStringLiteral("editor"));
    // Lets the window hold the keyboard itself, which showEvent and the focus proxies below rely
    // on.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    Theme::tint(this, QPalette::Window, Theme::ink);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    EditorToolbar::Actions actions;
    actions.back = [this] { back(); };
    if (services_.metadataSheet)
        actions.titleAndChapters = [this] {
            model_->pause();
            // One sheet at a time: the QPointer turns null when the dialog is deleted, and a new
            // one can then open.
            if (metadataSheet_) return;
            metadataSheet_ = services_.metadataSheet(model_);
            // A saved title shows in the toolbar.
            openSheet(window(), metadataSheet_, [toolbar = QPointer<EditorToolbar>(toolbar_)] {
                // Asked for by hand because the toolbar's own observer reacts to the edit field
                // only. The pointer is null if the editor went while the sheet was open.
                if (toolbar) toolbar->refresh();
            });
        };
    actions.toggleInspector = [this] { inspector_->setVisible(!inspector_->isVisible()); };
    actions.exportMovie = [this] {
        model_->pause();
        // Only raises the flag; the sheet itself opens when the change comes back through follow
        // to syncExport.
        model_->setShowExport(true);
    };
    toolbar_ = new EditorToolbar(model_, std::move(actions), this);
    column->addWidget(toolbar_);
    column->addWidget(divider(this, QFrame::HLine));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);

    content_ = new QWidget(this);
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // The poster is moved out, so services_.poster is empty from here on.
    preview_ = new PreviewView(model_, services_.clock ? *services_.clock : Clock::monotonic(),
                               std::move(services_.poster), content_);
    // The only stretch in this column, so spare height goes to the preview.
    stack->addWidget(preview_, 1);
    stack->addWidget(divider(content_, QFrame::HLine));
    transport_ = new TransportBar(model_, services_.transport, content_);
    stack->addWidget(transport_);
    auto* timeline =
        new timeline::TimelineView(model_, timeline::TimelineView::kLaneHeight, content_);
    transport_->setTimelineOptions({{[timeline] { return timeline->zoomLevel(); },
                                     [timeline](double level) { timeline->setZoomLevel(level); }},
                                    {[timeline] { return timeline->showAllTracks(); },
                                     [timeline](bool all) { timeline->setShowAllTracks(all); }},
                                    [timeline] { return timeline->maxZoomLevel(); }});
    // Brings the transport row's controls up to date when the timeline's scale changes.
    connect(timeline, &timeline::TimelineView::scaleChanged, transport_,
            [this] { transport_->refresh(); });
    stack->addWidget(timeline);
    row->addWidget(content_, 1);

    inspector_ = new InspectorColumn(this);
    inspector_->setObjectName(QStringLiteral("inspectorColumn"));
    inspector_->setMinimumWidth(330);
    inspector_->setMaximumWidth(380);
    inspector_->setAutoFillBackground(true);
    Theme::tint(inspector_, QPalette::Window, Theme::panel);
    auto* inspectorBox = new QHBoxLayout(inspector_);
    inspectorBox->setContentsMargins(0, 0, 0, 0);
    inspectorBox->setSpacing(0);
    inspectorBox->addWidget(divider(inspector_, QFrame::VLine));
    QWidget* panel = services_.inspector ? services_.inspector(model_)
                                         : placeholder(QStringLiteral("inspector"), inspector_);
    // The factory receives only the model, so the panel is given its parent here.
    panel->setParent(inspector_);
    inspectorBox->addWidget(panel, 1);
    row->addWidget(inspector_);

    // Clicks on the preview, the transport row and the timeline hand the keyboard back to the
    // editor, so the timeline never takes the arrows for scrolling.
    QList<QWidget*> keyless{preview_, transport_, timeline};
    // Collected once: a child the timeline creates later is not covered.
    keyless += timeline->findChildren<QWidget*>();
    for (QWidget* w : keyless) {
        if (w != preview_ && w != transport_ && w != timeline && w->focusPolicy() == Qt::NoFocus)
            continue;
        w->setFocusPolicy(Qt::ClickFocus);
        // The proxy passes the focus a click gives this widget on to the editor window.
        w->setFocusProxy(this);
    }

    badge_ = new AutomationStatus(app_, this, AutomationStatus::Imports::shown);
    connect(&app_, &AppState::automatingChanged, this, [this] { placeBadge(); });
    connect(&app_, &AppState::importingChanged, this, [this] { placeBadge(); });

    // The keys also reach the editor while the inspector or a toolbar button has the keyboard.
    qApp->installEventFilter(this);

    changes_ = model_->observe([this](EditorModel::Field field) { follow(field); });
    // The model may already have asked for the export sheet, or hold a save error, before the
    // observer existed; both are handled once here.
    syncExport();
    if (model_->saveError()) showSaveAlert();
}

EditorWindow::~EditorWindow() {
    // Released first, so that changes made by the pause and the save below no longer call follow
    // on a window being destroyed.
    changes_.release();
    // Leaving the editor, whatever the cause: stop playback and save what is pending once more.
    model_->pause();
    model_->flushEdits();
}

void EditorWindow::follow(EditorModel::Field field) {
    using F = EditorModel::Field;
    if (field == F::showExport) syncExport();
    // The error is tested as well because clearing it also changes this field, and that needs no
    // alert.
    if (field == F::saveError && model_->saveError()) {
        // After the change that set it has finished, and not over another alert (the quit
        // path shows its own).
        QTimer::singleShot(0, this, [this] { showSaveAlert(); });
    }
}

// Makes the export sheet match the model's flag in both directions. It can be re-entered, since it
// and the sheet's closing callback change that same flag: when the user closes the sheet, the
// callback clears the flag, follow calls here again, and with no sheet remembered nothing is left
// to do.
void EditorWindow::syncExport() {
    if (!model_->showExport()) {
        // Closing the sheet clears the flag, which comes back here: forget the sheet first.
        if (auto* sheet = exportSheet_.data()) {
            exportSheet_ = nullptr;
            if (sheet->isVisible()) sheet->reject();
        }
        return;
    }
    if (exportSheet_) return;
    if (!services_.exportSheet || model_->project().recording.isStill()) {
        // Nothing to show it in (a screenshot take saves its image instead): the request ends.
        model_->setShowExport(false);
        return;
    }
    model_->pause();
    exportSheet_ = services_.exportSheet(model_);
    std::weak_ptr<EditorModel> weak = model_;
    QPointer<EditorWindow> self = this;
    openSheet(window(), exportSheet_, [weak, self] {
        // Before the flag is cleared: otherwise syncExport would still find the sheet and reject
        // it while it is closing.
        if (self) self->exportSheet_ = nullptr;
        if (auto model = weak.lock()) model->setShowExport(false);
    });
}

void EditorWindow::showSaveAlert() {
    // The error is checked again because the call from follow is delayed, and it may be gone by
    // now. This also makes the dereference below valid.
    if (saveAlert_ || !model_->saveError() || QApplication::activeModalWidget()) return;
    auto* alert = makeAlert(window(), i18n("Couldn't save edits"),
                            QString::fromStdString(*model_->saveError()));
    auto* retry = alert->addButton(i18n("Retry"), QMessageBox::AcceptRole);
    auto* leave = alert->addButton(i18n("Leave Without Saving"), QMessageBox::DestructiveRole);
    alert->addButton(i18n("Keep Editing"), QMessageBox::RejectRole);
    saveAlert_ = alert;
    std::weak_ptr<EditorModel> weak = model_;
    QPointer<EditorWindow> self = this;
    // Reads the clicked button from the alert, so it has to run before the alert is deleted. Keep
    // Editing only clears the error.
    openSheet(window(), alert, [alert, retry, leave, weak, self] {
        auto model = weak.lock();
        if (!model) return;
        auto* clicked = alert->clickedButton();
        // Cleared before a retry, so that a second failure is set afresh and can raise a new
        // alert.
        model->clearSaveError();
        if (clicked == retry) {
            // Delayed until this alert has finished closing, since showSaveAlert does nothing
            // while an alert or another modal widget is up.
            QTimer::singleShot(0, self, [weak] {
                if (auto m = weak.lock()) m->flushEdits();
            });
        } else if (clicked == leave && self) {
            self->leave();
        }
    });
}

void EditorWindow::back() {
    if (!model_->flushEdits()) return; // the save alert says why
    model_->pause();
    app_.reloadProjects();
    // Kept last: changing the screen may take this window down, so nothing of it is used
    // afterwards.
    app_.setScreen({});
}

// The steps of back without its check of the save, so a failing save cannot hold the user in the
// editor.
void EditorWindow::leave() {
    model_->pause();
    app_.reloadProjects();
    app_.setScreen({});
}

// Sees the events of the whole application. Returning true swallows the press before the focused
// control gets it; returning false lets it through.
bool EditorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    // Only the press as it first reaches the focused control: one it passes on comes here anyway.
    auto* focused = QApplication::focusWidget();
    // With nothing focused the first test already differs, so isAncestorOf is not given null. A
    // press on the window itself is left to keyPressEvent, and a sheet's controls are excluded
    // because isAncestorOf does not reach into another window.
    if (watched != focused || focused == this || !isAncestorOf(focused))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (focusedControlKeepsKey(*focused, key->key())) return false;
    const auto command =
        editorKeyCommand(key->key(), key->text(), key->modifiers(), key->isAutoRepeat());
    if (!command) return false;
    runEditorCommand(*model_, *command);
    return true;
}

void EditorWindow::keyPressEvent(QKeyEvent* event) {
    // A key a control keeps but had no use for (Left in a pop-up, Right at a slider's end) comes
    // up here too: it still belongs to the control.
    auto* focused = QApplication::focusWidget();
    if (focused && focused != this && isAncestorOf(focused) &&
        focusedControlKeepsKey(*focused, event->key()))
        return QWidget::keyPressEvent(event);
    const auto command =
        editorKeyCommand(event->key(), event->text(), event->modifiers(), event->isAutoRepeat());
    // The base class ignores the press, which lets it travel on to the parent.
    if (!command) return QWidget::keyPressEvent(event);
    runEditorCommand(*model_, *command);
    event->accept();
}

void EditorWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing takes the keyboard; later ones leave the focus where it was.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        setFocus(Qt::OtherFocusReason);
    }
    placeBadge();
}

void EditorWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBadge();
}

// Centres the badge over content_, 10 pixels below its top. Both are children of this window, so
// the geometry needs no mapping: with content_ at x 0 and 900 wide, a badge 200 wide goes to x =
// 350.
void EditorWindow::placeBadge() {
    if (!badge_->isVisible()) return;
    // Sized before it is centred, because the position depends on its current width.
    badge_->adjustSize();
    const QRect area = content_->geometry();
    badge_->move(area.x() + (area.width() - badge_->width()) / 2, area.y() + 10);
    badge_->raise();
}

} // namespace velmo::ui
