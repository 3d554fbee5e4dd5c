/*
 * Builds the panel's widgets once and afterwards updates them from the recorder's state and the
 * settings. Recorder signals lead to refresh, which sets the status row, the footer buttons and
 * the prompter's elapsed time; setting changes and typing lead to refreshSettings, which ends by
 * calling refresh. Clicks go the other way: to the recorder, to the owner's callbacks, or through
 * store into the settings. Arming, unsaved notes and a started drag are kept in the view itself.
 * Both refresh methods use the widgets without null checks, so build has to run before them.
 */
#include "ui/recording/controls_view.h"

#include "capture/recorder.h"
#include "model/json.h"
#include "model/timecode.h"
#include "platform/files/settings.h"
#include "platform/process/log.h"
#include "ui/kit/controls.h"
#include "ui/kit/i18n.h"
#include "ui/kit/panel_look.h"
#include "ui/kit/setting_store.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/recording/notch_bar.h"
#include "ui/recording/prompter.h"
#include "ui/recording/recording_layout.h"
#include "ui/recording/recording_windows.h"
#include "ui/recording/setup_views.h"
#include "ui/shell/engine_signals.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

namespace velmo::ui {

namespace {

namespace layout = recording_layout;

constexpr const char* kNotes = "velmo.notes";
constexpr const char* kPrompter = "velmo.prompter";
constexpr const char* kSpeed = "velmo.prompterSpeed";
// Seconds from the first unsaved key to the write, not from the last one.
constexpr double kNotesDelay = 0.5;
constexpr double kConfirmWindow = 3;
constexpr double kCameraInterval = 1.0 / 15;
constexpr int kRadius = 18;

QFrame* divider(QWidget* parent) {
    return hairline(parent, Theme::line);
}

// Sets both text roles, as buttons draw with ButtonText and labels with WindowText. The palette is
// copied, changed and set back, which leaves its other colours alone.
void setTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

QPushButton* plainButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    // The style names no text colour, which leaves it to setTextColour; refresh uses that to turn
    // an armed button red.
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0; }"));
    return b;
}

// The button shows an icon and no text, so the name has to serve both as the tooltip and as what a
// screen reader says.
QToolButton* iconButton(Symbol symbol, const QString& name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setIcon(symbolIcon(symbol, 14, Theme::text));
    b->setIconSize(QSize(14, 14));
    return b;
}

} // namespace

StatusDot::StatusDot(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
}

void StatusDot::setPaused(bool paused) {
    // ControlsView::refresh calls this at every change of the elapsed time, so an unchanged state
    // must not cause a repaint.
    if (paused == paused_) return;
    paused_ = paused;
    update();
}

QColor StatusDot::pausedColour() {
    return QColor(255, 149, 0);
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paused_ ? pausedColour() : Theme::rec());
    p.drawEllipse(QRectF(rect()));
}

// The signals are connected only after build, since their handlers use its widgets. The closing
// call with an empty key stands for "every setting" and brings the fresh widgets up to date,
// ending in refresh.
ControlsView::ControlsView(Services services, Calls calls, QWidget* parent)
    : QWidget(parent), services_(services), calls_(std::move(calls)),
      settingsSignals_(std::make_unique<SettingsSignals>(services.settings)) {
    setAttribute(Qt::WA_TranslucentBackground, services_.translucent);
    setAccessibleName(i18n("Recording controls"));
    build();
    connect(&services_.events, &RecorderSignals::stateChanged, this, [this] { refresh(); });
    connect(&services_.events, &RecorderSignals::elapsedChanged, this, [this] { refresh(); });
    connect(settingsSignals_.get(), &SettingsSignals::changed, this,
            [this](const QString& key) { refreshSettings(key); });
    refreshSettings({});
}

ControlsView::~ControlsView() {
    // The notes editor still exists here: child widgets are deleted later, by the QWidget
    // destructor. Without this call, text typed in the last half second would be lost.
    flushNotes();
}

void ControlsView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Status row.
    statusRow_ = new QWidget(this);
    auto* statusColumn = new QVBoxLayout(statusRow_);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    dot_ = new StatusDot(9, statusRow_);
    row->addWidget(dot_);
    statusText_ = new QLabel(statusRow_);
    statusText_->setTextFormat(Qt::PlainText);
    statusText_->setFont(timeFont(15));
    // Fitted into what the buttons leave (see fitStatusText), never widening the panel.
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(statusText_, 1);
    pause_ = new QPushButton(i18n("Pause"), statusRow_);
    pause_->setAutoDefault(false);
    // Sized for "Resume" even while the button says "Pause", so that the row does not shift when
    // the label changes. fitStatusText also counts on this width.
    pause_->setFixedWidth(pause_->fontMetrics().horizontalAdvance(i18n("Resume")) + 24);
    pause_->setFocusPolicy(Qt::NoFocus);
    // Asks the recorder for its state at the moment of the click instead of going by the label,
    // which is only as recent as the last refresh.
    connect(pause_, &QPushButton::clicked, this, [this] {
        leaveNotes();
        if (services_.recorder.state().is(Recorder::State::Kind::paused))
            services_.recorder.resume();
        else
            services_.recorder.pause();
    });
    row->addWidget(pause_);
    stop_ = new QPushButton(i18n("Stop"), statusRow_);
    stop_->setAccessibleName(i18n("Stop"));
    stop_->setAutoDefault(false);
    stop_->setFocusPolicy(Qt::NoFocus);
    stop_->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgb(217, 43, 43); border: none;"
        " border-radius: 8px; padding: 6px 12px; font-size: 12px; font-weight: 600; }"
        "QPushButton:pressed { background: rgba(217, 43, 43, 204); }"
        "QPushButton:disabled { background: rgba(217, 43, 43, 110); }"));
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (calls_.stop) calls_.stop();
    });
    row->addWidget(stop_);
    statusColumn->addLayout(row);
    // The line is a child of statusRow_, so it disappears together with the row when refresh hides
    // that.
    auto* line = divider(statusRow_);
    statusColumn->addWidget(line);
    // Alone, the row needs no line beneath it.
    line->setVisible(!services_.statusOnly);
    column->addWidget(statusRow_);

    // Live camera.
    if (services_.recorder.camera() && !services_.statusOnly) {
        camera_ = new CameraPicture(this);
        camera_->setAccessibleName(i18n("Live camera"));
        // Full width: the picture's small size in the setup sheet is no limit here.
        camera_->setMinimumWidth(0);
        camera_->setMaximumWidth(QWIDGETSIZE_MAX);
        camera_->setFixedHeight(150);
        column->addWidget(camera_);
        column->addWidget(divider(this));
        cameraPoll_ = services_.loop.repeating(kCameraInterval, 0.01, [this] {
            // The camera is looked up again at each tick and may be gone by then. An empty picture
            // is skipped, which leaves the last good one on screen.
            if (auto* cam = services_.recorder.camera()) {
                auto picture = cam->latestPicture();
                if (!picture.isNull()) camera_->setPicture(imageOf(picture), true);
            }
        });
    }

    // Notes or the teleprompter.
    middle_ = new QStackedWidget(this);
    auto* notesBox = new QWidget(middle_);
    auto* notesMargins = new QVBoxLayout(notesBox);
    notesMargins->setContentsMargins(12, 10, 12, 10);
    notes_ = new QPlainTextEdit(notesBox);
    notesMargins->addWidget(notes_);
    notes_->setAccessibleName(i18n("Private recording notes"));
    notes_->setPlaceholderText(i18n("Private recording notes"));
    notes_->setFrameShape(QFrame::NoFrame);
    notes_->viewport()->setAutoFillBackground(false);
    notes_->setAutoFillBackground(false);
    notes_->document()->setDocumentMargin(0);
    QFont notesFont = notes_->font();
    notesFont.setPixelSize(17);
    notes_->setFont(notesFont);
    // Loaded before textChanged is connected. Otherwise stored text would count as typed, and
    // notesTyped would reach for the prompter and footer buttons before they exist.
    notes_->setPlainText(
        QString::fromStdString(services_.settings.getString(kNotes, std::string())));
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] { notesTyped(); });
    middle_->addWidget(notesBox);
    prompter_ = new Prompter(middle_);
    middle_->addWidget(prompter_);
    column->addWidget(middle_, 1);

    // Footer.
    footer_ = new QWidget(this);
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(12, 0, 12, 8);
    footer->setSpacing(12);
    QFont small = font();
    small.setPixelSize(11);
    discard_ = plainButton(i18n("Discard take"), footer_);
    discard_->setFont(small);
    connect(discard_, &QPushButton::clicked, this, [this] {
        leaveNotes();
        press(Armed::discard);
    });
    footer->addWidget(discard_);
    restart_ = plainButton(i18n("Restart"), footer_);
    restart_->setFont(small);
    connect(restart_, &QPushButton::clicked, this, [this] {
        leaveNotes();
        press(Armed::restart);
    });
    footer->addWidget(restart_);
    footer->addStretch(1);
    slower_ = iconButton(Symbol::slower, i18n("Scroll slower"), footer_);
    connect(slower_, &QToolButton::clicked, this, [this] { setSpeed(layout::slower(speed())); });
    footer->addWidget(slower_);
    faster_ = iconButton(Symbol::faster, i18n("Scroll faster"), footer_);
    connect(faster_, &QToolButton::clicked, this, [this] { setSpeed(layout::faster(speed())); });
    footer->addWidget(faster_);
    prompterToggle_ = plainButton(i18n("Prompter"), footer_);
    prompterToggle_->setFont(small);
    prompterToggle_->setCheckable(true);
    prompterToggle_->setToolTip(i18n("Scroll your notes while you read them"));
    // Uses clicked rather than toggled: refreshSettings calls setChecked, which emits toggled but
    // not clicked, so showing a stored value does not write it again.
    connect(prompterToggle_, &QPushButton::clicked, this,
            [this](bool on) { store(kPrompter, on); });
    footer->addWidget(prompterToggle_);
    column->addWidget(footer_);
    if (services_.statusOnly) {
        // Built all the same, so every control the panel reads exists, but never shown.
        middle_->hide();
        footer_->hide();
        // Takes up the height that the hidden middle part would have filled, which keeps the
        // status row at the top.
        column->addStretch(1);
    }
    restyle();
}

void ControlsView::restyle() {
    // Set again when the palette changes (light or dark), so the texts follow it.
    notes_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }")
                              .arg(Theme::text().name()));
    setTextColour(discard_, armed_ == Armed::discard ? Theme::rec() : Theme::muted());
}

void ControlsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    const auto type = event->type();
    // discard_ is null until build creates it, so earlier palette events pass by. restyling_ stops
    // a palette event raised by the recolouring itself from starting another round.
    if ((type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange) && discard_ &&
        !restyling_) {
        restyling_ = true;
        restyle();
        refreshSettings({});
        restyling_ = false;
    }
}

// With empty notes the answer is no even when the setting is on, so the editor stays in view and
// there is a place to type.
bool ControlsView::showsPrompter() const {
    return services_.settings.getBool(kPrompter, false) && !notes_->toPlainText().isEmpty();
}

// A stored NaN or infinity falls back to the default, because the slower and faster steps start
// from this value and would carry it on.
double ControlsView::speed() const {
    double v = services_.settings.getDouble(kSpeed, layout::kDefaultSpeed);
    return std::isfinite(v) ? v : layout::kDefaultSpeed;
}

void ControlsView::showPanel() {
    // Set before refresh, which changes the visibility of a status-only window only while this is
    // true. Such a panel may therefore be hidden again right after show.
    panelShown_ = true;
    show();
    refresh();
}

void ControlsView::closePanel() {
    // Cleared so that a later recorder signal cannot bring a closed status-only panel back through
    // refresh.
    panelShown_ = false;
    hide();
}

// The panel's buttons take no focus, so clicking one would leave the caret in the notes. Pause,
// Discard and Restart call this before they act.
void ControlsView::leaveNotes() {
    // Also while the panel is not the active window: it must not take them back to the notes
    // when it is activated again.
    notes_->clearFocus();
}

// Safe to call at any time after build: it derives every label, colour and enabled state anew from
// the recorder and armed_. Code that changes armed_ has to call it for the change to show.
void ControlsView::refresh() {
    const auto& state = services_.recorder.state();
    const bool live = layout::isLive(state);
    const bool row = layout::showsStatusRow(state, NotchBar::enabled(services_.settings));
    statusRow_->setVisible(row);
    // Only a status-only panel that is its own window and was opened with showPanel follows the
    // row. Inside a parent, hiding the row is enough.
    if (panelShown_ && services_.statusOnly && isWindow()) setVisible(row);
    const bool paused = state.is(Recorder::State::Kind::paused);
    const double elapsed = services_.recorder.clock().elapsed();
    dot_->setPaused(paused);
    statusText_->setText(QString::fromStdString(layout::statusLabel(state, elapsed)));
    fitStatusText();
    pause_->setText(paused ? i18n("Resume") : i18n("Pause"));
    pause_->setAccessibleName(pause_->text());
    for (auto* b : {pause_, restart_})
        b->setEnabled(live);
    // During the countdown, Stop and Discard call the take off before it begins.
    for (auto* b : {stop_, discard_})
        b->setEnabled(live || state.is(Recorder::State::Kind::countdown));
    restart_->setText(armed_ == Armed::restart ? i18n("Restart now?") : i18n("Restart"));
    restart_->setAccessibleName(restart_->text());
    setTextColour(restart_, armed_ == Armed::restart ? Theme::rec() : Theme::muted());
    discard_->setText(armed_ == Armed::discard ? i18n("Discard now?") : i18n("Discard take"));
    discard_->setAccessibleName(discard_->text());
    setTextColour(discard_, armed_ == Armed::discard ? Theme::rec() : Theme::muted());
    prompter_->setElapsed(elapsed);
}

// The room is the panel width less the margins (12 and 12), the dot (9), three gaps of 8 and both
// buttons. With buttons of 80 and 60 pixels, the text gets the panel width minus 197. Each call
// starts again at 15, so a short text regains the large size; one too long even at 12 stays at 12.
void ControlsView::fitStatusText() {
    // The longer texts ("Starting in 3…") step down a size or two rather than being cut.
    const int room = static_cast<int>(layout::kPanelWidth) - 12 - 9 - 8 - 8 - pause_->width() - 8 -
                     stop_->sizeHint().width() - 12;
    const QString text = statusText_->text();
    for (int pixels : {15, 14, 13, 12}) {
        statusText_->setFont(timeFont(pixels));
        if (QFontMetrics(statusText_->font()).horizontalAdvance(text) <= room) break;
    }
}

// An empty key means that any setting may have changed. The stored notes are read only for that or
// for the notes key; the rest is updated for every key, whatever its name.
void ControlsView::refreshSettings(const QString& key) {
    if (key.isEmpty() || key == QLatin1String(kNotes)) {
        // Another writer (the notes assistant) changed them while nothing typed here waits.
        auto stored = QString::fromStdString(services_.settings.getString(kNotes, std::string()));
        if (!notesPending_ && stored != notes_->toPlainText()) {
            // Without the blocker, setPlainText would emit textChanged, and notesTyped would mark
            // the loaded text as unsaved and write it back.
            QSignalBlocker quiet(notes_);
            notes_->setPlainText(stored);
        }
    }
    const bool prompterOn = services_.settings.getBool(kPrompter, false);
    const bool hasNotes = !notes_->toPlainText().isEmpty();
    prompterToggle_->setChecked(prompterOn);
    prompterToggle_->setEnabled(hasNotes);
    setTextColour(prompterToggle_, prompterOn ? Theme::accent() : Theme::muted());
    slower_->setVisible(prompterOn);
    faster_->setVisible(prompterOn);
    // Read from the editor and not from the settings, so the prompter also gets text that has not
    // been written yet.
    prompter_->setNotes(notes_->toPlainText());
    prompter_->setSpeed(speed());
    middle_->setCurrentIndex(showsPrompter() ? 1 : 0);
    refresh();
}

// The first press arms a button and the second one acts. Pressing the other button moves the
// arming: Discard at 0 s and Restart at 2 s leaves Restart armed with a new three-second timer,
// and Discard needs two presses again.
void ControlsView::press(Armed button) {
    if (armed_ == button) {
        // Stays armed: the restart or the discard closes the panel.
        const auto& call = button == Armed::restart ? calls_.restart : calls_.discard;
        if (call) call();
        return;
    }
    armed_ = button;
    confirmReset_ = services_.loop.once(kConfirmWindow, [this] {
        armed_ = Armed::none;
        refresh();
    });
    refresh();
}

// A running timer is not restarted, so steady typing cannot put off the write. Keys at 0, 0.2 and
// 0.4 s share one write at 0.5 s, and a key at 0.6 s starts the next wait.
void ControlsView::notesTyped() {
    notesPending_ = true;
    if (!notesWrite_)
        notesWrite_ = services_.loop.once(kNotesDelay, [this] {
            // Freed by flushNotes; the loop lets go of a timer once it has fired.
            flushNotes();
        });
    // Not a real setting: any name other than the notes key skips reloading the stored text, which
    // is older than what was just typed, yet still updates the toggle and the prompter.
    refreshSettings(QStringLiteral("typed"));
}

// Runs from the timer, the destructor or the owner, and does nothing when no typing waits.
// Dropping the timer is what lets the next key start a new one.
void ControlsView::flushNotes() {
    if (notesWrite_) {
        notesWrite_->cancel();
        notesWrite_.reset();
    }
    if (!notesPending_) return;
    // Cleared before the write. If the change is reported back, the stored text equals the
    // editor's, so refreshSettings leaves the text and the caret alone.
    notesPending_ = false;
    store(kNotes, notes_->toPlainText().toStdString());
}

void ControlsView::setSpeed(double speed) {
    store(kSpeed, speed);
    prompter_->setSpeed(speed);
}

void ControlsView::store(const char* key, Json value) {
    storeSetting(services_.settings, key, std::move(value), this);
}

void ControlsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPanel(p, QRectF(rect()), kRadius, !services_.translucent);
}

// The mask has to be cut again for each size, since an old one would clip a panel that has grown.
void ControlsView::resizeEvent(QResizeEvent*) {
    // Without a compositing manager the corners are cut, not blended.
    if (isWindow() && !services_.translucent)
        setMask(maskOf(size(), roundedShape(QSizeF(size()), kRadius)));
}

void ControlsView::mousePressEvent(QMouseEvent* event) {
    // Dragging the background moves the panel; a click leaves it where it is (the window
    // manager's move, once started, places the panel again even when the pointer stays).
    pressedAt_.reset();
    if (event->button() == Qt::LeftButton && isWindow() && windowHandle())
        pressedAt_ = event->globalPosition().toPoint();
}

void ControlsView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    // Counts horizontal and vertical travel together: with a drag distance of 10, moving 6 across
    // and 3 down is still a click, and 6 and 4 starts the move.
    if ((event->globalPosition().toPoint() - *pressedAt_).manhattanLength() <
        QApplication::startDragDistance())
        return;
    // Forgotten before the move starts, so one press starts at most one move.
    pressedAt_.reset();
    // Qt reports logical pixels while startMove expects device pixels: the point (100, 20) at
    // scale 2 becomes (200, 40).
    const QPointF device = event->position() * devicePixelRatioF();
    if (services_.startMove && services_.startMove(*this, device.toPoint())) return;
    if (windowHandle()) windowHandle()->startSystemMove();
}

} // namespace velmo::ui
