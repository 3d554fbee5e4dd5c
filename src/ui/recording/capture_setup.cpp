/*
 * Builds and runs the dialog for starting a recording or screenshot, keeping its widgets, previews
 * and device monitor in step with one CaptureChoices value. The constructor reads the choices,
 * builds the sections, connects to the recorder and the application's error, and then calls
 * refresh(), the common path from choices to widgets. A user's change goes through changed(),
 * which stores the choices and refreshes; recorder state changes and the setup report enter at
 * refresh() too. Record and Screenshot hand the current options or source to RecordingActions, and
 * while the recorder is preparing, both do nothing and Cancel stops the preparation instead of
 * closing. The sheet's size is worked out again at the end of each refresh and when it is shown.
 */
#include "ui/recording/capture_setup.h"

#include "capture/recorder.h"
#include "ui/captions/notes_assistant.h"
#include "ui/kit/binding.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/off_main_thread.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/setting_store.h"
#include "ui/kit/sheet.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/recording/recording_layout.h"
#include "ui/recording/setup_parts.h"
#include "ui/recording/setup_views.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_actions.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmo::ui {

using namespace setup_parts;

// The order matters: the choices, displays, monitor and free space are in place before build(),
// and the widgets exist before the first refresh() or any signal can touch them.
CaptureSetup::CaptureSetup(AppState& app, RecordingActions& actions, Services services,
                           QWidget* parent)
    : QDialog(parent), app_(app), actions_(actions), services_(std::move(services)) {
    setObjectName(QStringLiteral("captureSetup"));
    setWindowTitle(i18n("New recording"));
    setFixedWidth(kSheetWidth);
    setAutoFillBackground(true);
    Theme::tint(this, QPalette::Window, Theme::panel);

    choices_ = CaptureChoices::read(app_.settings());
    for (const auto& d : actions_.recorder().displays())
        displays_.emplace_back(d.id, d.name);
    // The first listed display is chosen each time the sheet is created; 0 stands for no display.
    choices_.displayID = displays_.empty() ? 0 : displays_.front().first;
    // Both services are optional. Without them monitor_ stays null and freeBytes_ stays empty, so
    // users of either must check first.
    if (services_.makeMonitor) monitor_ = services_.makeMonitor();
    if (services_.freeSpace) freeBytes_ = services_.freeSpace();

    build();
    connect(&actions_.recorderSignals(), &RecorderSignals::stateChanged, this,
            [this] { refresh(); });
    connect(&app_, &AppState::errorChanged, this, [this] {
        // A failed Record or Screenshot: its reason may lie below the fold.
        if (app_.error()) revealNew_ = true;
        refreshMessages();
    });
    refresh();
    probeSetup();
    noStartingFocus(this);
}

// notes_ is a QPointer, which turns null when the notes sheet is destroyed. A second click while
// it still exists does nothing, and a later one creates a new sheet.
void CaptureSetup::showNotes() {
    if (notes_) return;
    notes_ = new NotesAssistant(app_.settings());
    openSheet(this, notes_);
}

// Dropping alive_ comes first, so the weak pointer given to the background probe expires before
// the rest of the sheet is torn down.
CaptureSetup::~CaptureSetup() {
    alive_.reset();
    askFrom(false); // a later start by shortcut or link has no sheet to ask from
    if (monitor_) monitor_->stop();
}

void CaptureSetup::build() {
    // The choices scroll when the screen is lower than the sheet (a large scale factor); the
    // buttons below them stay in reach.
    auto* outer = new QVBoxLayout(this);
    // The outer layout has no margins, so the scroll area reaches the sheet's edges. The column
    // and the button block bring their own 22-pixel sides, and the block's top margin of 16
    // continues the column's spacing.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(22, 22, 22, 0);
    column->setSpacing(16);

    buildHeader(column);
    buildSources(column);
    buildShortcuts(column);
    column->addWidget(divider(this));
    buildInputs(column);
    column->addWidget(divider(this));
    messageBox_ = new QVBoxLayout;
    messageBox_->setSpacing(8);
    column->addLayout(messageBox_);
    scroll_->setWidget(body);
    outer->addWidget(scroll_, 1);

    buildButtons(outer);
    fillDevices();
}

void CaptureSetup::buildHeader(QVBoxLayout* column) {
    auto* header = new QHBoxLayout;
    header->addWidget(label(i18n("New recording"), 17, Theme::text, this, false, QFont::DemiBold));
    header->addStretch(1);
    notesButton_ = new QPushButton(i18n("Notes"), this);
    notesButton_->setAccessibleName(i18n("Notes"));
    notesButton_->setToolTip(i18n("Prepare private recording notes"));
    notesButton_->setIcon(symbolIcon(Symbol::note, 14, Theme::text));
    notesButton_->setFlat(true);
    // A push button inside a QDialog is auto-default unless told otherwise, so Enter could press
    // it by accident.
    notesButton_->setAutoDefault(false);
    connect(notesButton_, &QPushButton::clicked, this, [this] { showNotes(); });
    header->addWidget(notesButton_);
    column->addLayout(header);

    using M = CaptureMode;
    // The control reads the selected mode from choices_ and sends a click to setMode(), so the
    // choices remain the source of truth.
    modes_ = new Segmented<M>(
        {{M::display, i18n("Display")},
         {M::window, i18n("Window")},
         {M::area, i18n("Area")},
         {M::camera, i18n("Camera")}},
        Binding<M>{[this] { return choices_.mode; }, [this](const M& m) { setMode(m); }}, this);
    modes_->setAccessibleName(i18n("Capture"));
    // These icons are matched to the segments by position. A new or moved mode has to change the
    // list above, this array and the loop's count together.
    const Symbol modeSymbols[] = {Symbol::display, Symbol::window, Symbol::area, Symbol::camera};
    for (int i = 0; i < 4; ++i)
        if (auto* segment = qobject_cast<QToolButton*>(modes_->segment(i))) {
            segment->setIcon(symbolIcon(modeSymbols[i], 14, Theme::text));
            segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
    column->addWidget(modes_);

    preview_ = new PreviewBox(this);
    column->addWidget(preview_);
}

void CaptureSetup::buildButtons(QVBoxLayout* outer) {
    bottom_ = new QVBoxLayout;
    bottom_->setContentsMargins(22, 16, 22, 22);
    bottom_->setSpacing(16);
    outer->addLayout(bottom_);
    auto* buttons = new QHBoxLayout;
    // Created without text: refreshButtons() sets the wording of this button and of Record, since
    // both depend on whether a preparation is running.
    cancel_ = new QPushButton(this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    spinner_ = new QProgressBar(this);
    // An empty range makes Qt draw a busy indicator instead of a percentage.
    spinner_->setRange(0, 0);
    spinner_->setFixedSize(40, 8);
    spinner_->setTextVisible(false);
    buttons->addWidget(spinner_);
    screenshot_ = new QPushButton(i18n("Screenshot"), this);
    screenshot_->setAutoDefault(false);
    screenshot_->setToolTip(i18n("Capture this as a picture and open it in the editor"));
    connect(screenshot_, &QPushButton::clicked, this, [this] { takeScreenshot(); });
    buttons->addWidget(screenshot_);
    record_ = new QPushButton(this);
    makePrimary(record_, Theme::rec());
    // Wide enough for either of its two texts.
    QFontMetrics recordFont(record_->font());
    record_->setMinimumWidth(std::max(recordFont.horizontalAdvance(i18n("Preparing…")),
                                      recordFont.horizontalAdvance(i18n("Record"))) +
                             36);
    connect(record_, &QPushButton::clicked, this, [this] { record(); });
    buttons->addWidget(record_);
    bottom_->addLayout(buttons);

    footer_ = label({}, 11, Theme::muted, this);
    bottom_->addWidget(footer_);
}

// Asked from the recorder each time rather than kept as a flag, so the buttons, reject() and
// closeEvent() can't disagree about it.
bool CaptureSetup::preparing() const {
    return actions_.recorder().state().is(Recorder::State::Kind::preparing);
}

void CaptureSetup::changed() {
    // The sheet keeps working with what the user chose; the next change tries again.
    storeSettings([this] { choices_.write(app_.settings()); }, this);
    // The last attempt's failure no longer describes what would be recorded now (a missing
    // microphone once the microphone is off).
    if (app_.error()) app_.setError(std::nullopt);
    // A warning the change brings (the sound server for a microphone switched on) is shown.
    revealNew_ = true;
    refresh();
    // Lowered again so that a later refresh from the recorder or the probe doesn't scroll the
    // sheet under the user.
    revealNew_ = false;
}

void CaptureSetup::refresh() {
    // Marks the stretch in which widgets are being set from the choices, not by the user. It ends
    // before the messages, preview and monitor are brought up to date.
    refreshing_ = true;
    const auto& c = choices_;
    modes_->refresh();
    refreshSources();
    refreshInputs();
    refreshButtons();
    refreshing_ = false;

    refreshMessages();
    // The preview and the inputs are reloaded only when their key differs from the last one. The
    // new key is stored before loading, so a refresh that happens meanwhile doesn't start the same
    // load again.
    if (c.previewKey() != previewKey_) {
        previewKey_ = c.previewKey();
        loadPreview();
    }
    if (c.monitorKey() != monitorKey_) {
        monitorKey_ = c.monitorKey();
        monitorInputs();
    }
    if (c.mode == CaptureMode::window && !windowsLoaded_) loadWindows();
    fitHeight();
}

void CaptureSetup::refreshButtons() {
    const auto& c = choices_;
    bool cameraMode = c.mode == CaptureMode::camera;
    bool busy = preparing();
    // A chosen source is enough except in window mode on a desktop that picks the window itself;
    // there, window sharing must be available as well.
    bool hasSource =
        c.source().has_value() && (c.mode != CaptureMode::window ||
                                   !actions_.recorder().desktopChoosesWindows() || windowSharing());
    cancel_->setText(busy ? i18n("Cancel setup") : i18n("Cancel"));
    spinner_->setVisible(busy);
    screenshot_->setVisible(!cameraMode);
    screenshot_->setEnabled(!busy && hasSource);
    record_->setText(busy ? i18n("Preparing…") : i18n("Record"));
    record_->setEnabled(!busy && hasSource);
    const auto& recorder = actions_.recorder();
    const bool showsOurWindows = recording_layout::picturesShowOurWindows(
        sourceKind(c.mode), recorder.canHideApps(), recorder.desktopChoosesWindows());
    footer_->setText(busy ? i18n("Getting the screen and your devices ready…")
                     : showsOurWindows
                         ? i18n("Saved on this computer. The recording shows Brisora Recorder’s "
                                "time, Pause and Stop; your notes, the prompter and its other "
                                "windows stay off the screen.")
                         : i18n("Saved on this computer. Brisora Recorder’s controls "
                                "stay out of the recording."));
    for (auto* b : hiddenButtons_)
        b->setText(QString::fromStdString(hiddenAppsTitle(c.hiddenApps)));
}

void CaptureSetup::fitHeight() {
    // Wrapped texts make the height depend on the width, which the layouts' minimums ignore.
    auto needed = [](QLayout* l, int width) {
        // Applies pending layout changes first, so the height reflects texts and rows that were
        // just altered.
        l->activate();
        return l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
    };
    QWidget* choices = scroll_->widget();
    const int choicesHeight =
        std::max(needed(choices->layout(), kSheetWidth), choices->minimumSizeHint().height());
    int height = choicesHeight + needed(bottom_, kSheetWidth);
    int width = kSheetWidth;
    // The window's own frame (its title bar) is on the screen too.
    const int frame = frameGeometry().height() - geometry().height();
    // With 740 pixels available and a 30-pixel frame, anything taller than 710 is cut to 710 and
    // the choices scroll. The frame counts as 0 until the window has one, which is one reason a
    // single early call isn't enough.
    if (auto* s = screen(); s && height + frame > s->availableGeometry().height()) {
        // The scroll bar comes beside the choices, which keep their width.
        width += scroll_->verticalScrollBar()->sizeHint().width();
        height = s->availableGeometry().height() - frame;
    }
    // Fixes both dimensions, replacing the earlier size, so the sheet also shrinks back once its
    // contents fit again.
    setFixedSize(width, height);
}

// The task holds its own reference to the checks and doesn't touch the sheet, so it can finish
// after the sheet is gone. Only the result handler uses `this`, and it is tied to alive_.
void CaptureSetup::probeSetup() {
    if (!services_.checks) return;
    std::weak_ptr<bool> alive = alive_;
    runOffMainThread(
        alive, [checks = services_.checks] { return checks->probe(); },
        [this](SetupReport report) {
            report_ = std::move(report);
            ++reports_;
            refresh();
        });
}

// The handle stays empty for `false` and on any platform other than xcb, which ties the dialog to
// no window.
void CaptureSetup::askFrom(bool sheet) {
    // The desktop's share dialog opens over the window that asked (we run on X11 or XWayland).
    std::string handle;
    if (sheet && QGuiApplication::platformName() == QStringLiteral("xcb"))
        handle = x11WindowHandle(winId());
    actions_.recorder().setDialogParent(handle);
}

// Checks again what the button's enabled state already expresses, because this is public and can
// be called without the button. The monitor is stopped before the recorder is asked to start, so
// the two don't compete for the devices.
void CaptureSetup::record() {
    auto options = choices_.options();
    if (!options || preparing()) return;
    askFrom(true);
    if (monitor_) monitor_->stop();
    monitorKey_.clear(); // a failed preparation opens the devices again
    actions_.record(*options);
}

// Unlike record(), this leaves the monitor running, since only the source is handed over.
void CaptureSetup::takeScreenshot() {
    auto source = choices_.source();
    if (!source || preparing()) return;
    askFrom(true);
    actions_.screenshot(*source);
}

void CaptureSetup::reject() {
    if (preparing()) {
        actions_.cancelPreparation();
        return;
    }
    QDialog::reject();
}

// The constructor's refresh may already have set the preview key, so the first showing starts
// following as well; hideEvent() ends it each time.
void CaptureSetup::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Until shown, the pages of the other modes still count in the layouts.
    fitHeight();
    // Back after the area picker or a recording that didn't start.
    if (!previewKey_.empty()) followPreview();
}

void CaptureSetup::hideEvent(QHideEvent* event) {
    // Hidden for a recording or the area picker: the preview stops reading the screen.
    previewWatch_.reset();
    QDialog::hideEvent(event);
}

// QDialog's own handler would call reject(), which cancels a running preparation. Ignoring the
// event here keeps the title bar's close button from doing that.
void CaptureSetup::closeEvent(QCloseEvent* event) {
    // While preparing the sheet closes only through its own buttons.
    if (preparing()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void presentCaptureSetup(QWidget& window, AppState& app, RecordingActions& actions,
                         CaptureSetup::Services services) {
    // Shared by the signal handler and the close callback. The QPointer inside reads as null once
    // the dialog is destroyed.
    auto sheet = std::make_shared<QPointer<CaptureSetup>>();
    // The connection ends with the window or the application state. `actions` is held by reference
    // and must live as long, while the services are copied.
    QObject::connect(&app, &AppState::showCaptureChanged, &window,
                     [&window, &app, &actions, services, sheet] {
                         if (app.showCapture() && !*sheet) {
                             auto* dialog = new CaptureSetup(app, actions, services, &window);
                             *sheet = dialog;
                             // The pointer is cleared before the flag, so when the flag's change
                             // comes back to this handler it finds no sheet and does nothing.
                             openSheet(&window, dialog, [&app, sheet] {
                                 *sheet = nullptr;
                                 app.setShowCapture(false);
                             });
                         } else if (!app.showCapture() && *sheet) {
                             auto* dialog = sheet->data();
                             *sheet = nullptr;
                             // Calls done() directly, not reject(), so the sheet closes even
                             // during a preparation, without cancelling it here.
                             dialog->done(QDialog::Accepted);
                         }
                     });
}

} // namespace velmo::ui
