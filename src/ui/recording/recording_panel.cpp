/*
 * Creates, places and removes the windows that accompany one recording: the control panel, the
 * tray icon, the notch bar, the area outline and the countdown. The constructor prepares the panel
 * and the tray, and show() brings them up and adds the bar and the outline where they apply. After
 * that update() follows the recorder's state signals to open and drop the countdown. close() takes
 * everything down, and the destructor calls it as well. Frames come from the recorder in X pixels
 * and are converted to Qt's coordinates before use.
 */
#include "ui/recording/recording_panel.h"

#include "capture/recorder.h"
#include "platform/files/settings.h"
#include "ui/kit/i18n.h"
#include "ui/recording/area_outline.h"
#include "ui/recording/controls_view.h"
#include "ui/recording/countdown_window.h"
#include "ui/recording/notch_bar.h"
#include "ui/recording/recording_layout.h"
#include "ui/recording/recording_windows.h"
#include "ui/shell/engine_signals.h"
#include "ui/shell/recording_tray.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cmath>

namespace velmo::ui {

namespace {

namespace layout = recording_layout;
using Kind = Recorder::State::Kind;

Rect rectOf(const QRect& r) {
    return {{double(r.x()), double(r.y())}, {double(r.width()), double(r.height())}};
}

QRect qrectOf(const Rect& r) {
    return QRect(qRound(r.origin.x), qRound(r.origin.y), qRound(r.size.width),
                 qRound(r.size.height));
}

// X pixels to this desktop's coordinates (they differ only under Qt's own scaling).
Rect logical(const Rect& pixels, const QScreen* screen) {
    // At a ratio of 2, a frame 3840 pixels wide becomes 1920. Without a screen the values pass
    // through unchanged.
    const double ratio = screen ? screen->devicePixelRatio() : 1;
    return {{pixels.origin.x / ratio, pixels.origin.y / ratio},
            {pixels.size.width / ratio, pixels.size.height / ratio}};
}

QScreen* screenShowing(const std::optional<Display>& display) {
    if (display) {
        // Each screen is tried with its own scale, since the display's frame is in pixels and Qt's
        // geometry is not. When none matches exactly, the primary screen is used.
        for (auto* s : QGuiApplication::screens())
            if (logical(display->frame, s) == rectOf(s->geometry())) return s;
    }
    return QGuiApplication::primaryScreen();
}

// Hides a window at once and lets it go once the event that closed it has been handled.
template <class W> void dispose(QPointer<W>& window) {
    if (!window) return;
    window->hide();
    window->deleteLater();
    // Cleared now, not when the deferred deletion happens, so a new window can be created in the
    // meantime and a second call finds nothing to do.
    window = nullptr;
}

} // namespace

RecordingPanel::RecordingPanel(Recorder& recorder, RecordingControlCalls calls, Services services)
    : recorder_(recorder), calls_(std::move(calls)), services_(std::move(services)),
      screen_(screenShowing(recorder.captureScreen())),
      subscriptions_(std::make_unique<QObject>()) {
    ControlsView::Services view{recorder_,      services_.events,      services_.settings,
                                services_.loop, services_.translucent, services_.startMove};
    // Must be settled before the panel is built, because the panel takes these services in its
    // constructor.
    if (const auto& options = recorder_.options())
        view.statusOnly = layout::picturesShowOurWindows(
            options->source.kind, recorder_.canHideApps(), recorder_.desktopChoosesWindows());
    panel_ = new ControlsView(view, {calls_.stop, calls_.discard, calls_.restart});
    makeFloatingPanel(*panel_, services_.translucent);
    panel_->setWindowTitle(i18n("Recording controls"));
    Size size{layout::kPanelWidth, layout::panelHeight(recorder_.camera() != nullptr)};
    // A panel with only the status row shrinks to that row's own height, and the corner is then
    // chosen for the smaller size.
    if (view.statusOnly) size.height = panel_->statusRow()->sizeHint().height();
    // Stays empty unless an area is recorded and its frame is known; panelFrame() then takes the
    // top right corner without looking for an overlap.
    std::optional<Rect> area;
    if (recorder_.isArea())
        if (auto frame = recorder_.captureFrame()) area = logical(*frame, screen_);
    const Rect available =
        screen_ ? rectOf(screen_->availableGeometry()) : Rect{{0, 0}, {800, 600}};
    panel_->setGeometry(qrectOf(layout::panelFrame(available, size, area)));

    // The tray shows the running time only when the notch bar is switched off. This also decides
    // whether the elapsed-time signal is connected below.
    const bool timeInTray = !NotchBar::enabled(services_.settings);
    tray_ = new RecordingTray(timeInTray);
    StatusTarget::shared().onClick = calls_.stop;

    // The connections hang on this helper object, so destroying it cuts them all at once; close()
    // relies on that.
    QObject::connect(&services_.events, &RecorderSignals::stateChanged, subscriptions_.get(),
                     [this] { update(); });
    if (timeInTray)
        QObject::connect(&services_.events, &RecorderSignals::elapsedChanged, subscriptions_.get(),
                         [this] {
                             if (tray_) tray_->setElapsed(recorder_.clock().elapsed());
                         });
}

RecordingPanel::~RecordingPanel() {
    close();
}

ControlsView* RecordingPanel::panel() const {
    return panel_;
}
CountdownWindow* RecordingPanel::countdown() const {
    return countdown_;
}
NotchBar* RecordingPanel::notch() const {
    return notch_;
}
AreaOutline* RecordingPanel::outline() const {
    return outline_;
}
RecordingTray* RecordingPanel::tray() const {
    return tray_;
}

void RecordingPanel::show() {
    // After close() the panel is gone, and a late call does nothing.
    if (!panel_) return;
    panel_->showPanel();
    if (services_.onAllDesktops) services_.onAllDesktops(*panel_);
    if (tray_) tray_->show();
    showNotch();
    showOutline();
    // Picks up a countdown that was already running before the windows were shown.
    update();
}

void RecordingPanel::showNotch() {
    // An existing bar is kept, so calling show() twice doesn't create a second one. The outline is
    // guarded in the same way.
    if (notch_ || !NotchBar::enabled(services_.settings)) return;
    notch_ = new NotchBar(recorder_, services_.events, calls_.stop, services_.translucent);
    const Rect available =
        screen_ ? rectOf(screen_->availableGeometry()) : Rect{{0, 0}, {800, 600}};
    notch_->setGeometry(qrectOf(layout::notchBarFrame(available)));
    notch_->show();
}

void RecordingPanel::showOutline() {
    if (outline_ || !recorder_.isArea()) return;
    auto frame = recorder_.captureFrame();
    if (!frame) return;
    outline_ = new AreaOutline(qrectOf(logical(*frame, screen_)), services_.translucent);
    outline_->show();
}

void RecordingPanel::update() {
    const auto& state = recorder_.state();
    // Any state other than the countdown, such as a cancelled or started take, stops the pending
    // timer and removes the window at once.
    if (!state.is(Kind::countdown)) {
        countdownEnd_.reset();
        dispose(countdown_);
        return;
    }
    if (!countdown_) {
        countdown_ = new CountdownWindow(services_.translucent);
        const Rect screen = screen_ ? rectOf(screen_->geometry()) : Rect{{0, 0}, {800, 600}};
        // Only the position is taken from the computed frame; the size isn't set here.
        countdown_->move(qrectOf(layout::countdownFrame(screen)).topLeft());
    }
    countdown_->setNumber(state.count);
    countdown_->show();
    countdown_->raise();
    // Drops the timer of an earlier update, so it can't close the window while a newer number is
    // showing.
    countdownEnd_.reset();
    // The last second over, the countdown leaves before the recorder arms its writer.
    if (state.count <= 1)
        countdownEnd_ = services_.loop.once(1.0, [this] {
            countdownEnd_.reset();
            dispose(countdown_);
        });
}

void RecordingPanel::close() {
    // The subscriptions go first, so that no state change during the teardown can open the
    // countdown again. Every step below checks its pointer, which makes a second call from the
    // destructor harmless.
    subscriptions_.reset();
    countdownEnd_.reset();
    if (panel_) {
        // Notes still being edited are written out while the panel exists; after closePanel() and
        // dispose() it would be too late.
        panel_->flushNotes();
        panel_->closePanel();
    }
    dispose(panel_);
    dispose(countdown_);
    dispose(outline_);
    dispose(notch_);
    if (tray_) {
        // Hides the icon straight away, since the tray object itself lives on until the event loop
        // deletes it.
        tray_->icon().hide();
        tray_->deleteLater();
        tray_ = nullptr;
    }
}

} // namespace velmo::ui
