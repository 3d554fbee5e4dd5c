/*
 * Shows a running recording in a small black bar and lets the user pause, resume or stop it. The
 * constructor builds one row of widgets, and refresh() then copies the recorder's state and clock
 * into them on each state or elapsed-time signal, so the bar keeps no recording state of its own.
 * Pause and resume go straight to the recorder, while stop goes through the callback given at
 * construction. Painting and, without translucency, the window mask use the same rounded shape, so
 * the two must change together.
 */
#include "ui/recording/notch_bar.h"

#include "capture/recorder.h"
#include "model/timecode.h"
#include "platform/files/settings.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"
#include "ui/recording/controls_view.h"
#include "ui/recording/recording_layout.h"
#include "ui/recording/recording_windows.h"
#include "ui/shell/engine_signals.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace velmo::ui {

namespace {

constexpr double kRadius = 10;

QToolButton* barButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(22, 22);
    b->setIconSize(QSize(11, 11));
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                    "QToolButton:pressed { background: rgba(255,255,255,40);"
                                    " border-radius: 5px; }"));
    return b;
}

// The icon carries a second pixmap at 40 % opacity for the disabled state. Qt picks it when the
// button is disabled, so refresh() only has to switch the bar on or off.
QIcon glyph(Symbol symbol, const QColor& colour) {
    QIcon icon;
    auto on = symbolPixmap(symbol, 11, colour, 2);
    icon.addPixmap(on, QIcon::Normal);
    QColor faded = colour;
    faded.setAlphaF(0.4f);
    icon.addPixmap(symbolPixmap(symbol, 11, faded, 2), QIcon::Disabled);
    return icon;
}

} // namespace

NotchBar::NotchBar(Recorder& recorder, RecorderSignals& events, std::function<void()> onStop,
                   bool translucent, QWidget* parent)
    : QWidget(parent), recorder_(recorder), onStop_(std::move(onStop)), translucent_(translucent) {
    makeOverlay(*this, translucent, false);
    setWindowTitle(i18n("Recording bar"));
    setAccessibleName(windowTitle());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(7);
    dot_ = new StatusDot(8, this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    time_ = new QLabel(this);
    time_->setTextFormat(Qt::PlainText);
    time_->setFont(timeFont(12));
    QPalette white = time_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    // The time label is disabled together with the bar, and then uses this paler white: alpha 150
    // of 255, about 59 %.
    white.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 150));
    time_->setPalette(white);
    row->addWidget(time_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    pause_ = barButton(this);
    // The recorder's state at the moment of the click decides, not the icon last drawn.
    connect(pause_, &QToolButton::clicked, this, [this] {
        if (recorder_.state().is(Recorder::State::Kind::paused))
            recorder_.resume();
        else
            recorder_.pause();
    });
    row->addWidget(pause_, 0, Qt::AlignVCenter);
    stop_ = barButton(this);
    stop_->setIcon(glyph(Symbol::stop, Theme::rec()));
    stop_->setAccessibleName(i18n("Stop recording"));
    stop_->setToolTip(i18n("Stop recording"));
    connect(stop_, &QToolButton::clicked, this, [this] {
        if (onStop_) onStop_();
    });
    row->addWidget(stop_, 0, Qt::AlignVCenter);
    connect(&events, &RecorderSignals::stateChanged, this, [this] { refresh(); });
    connect(&events, &RecorderSignals::elapsedChanged, this, [this] { refresh(); });
    // Fills the time, the icon and the enabled state before the first signal arrives.
    refresh();
}

bool NotchBar::enabled(const Settings& settings) {
    return settings.getBool("velmo.notchBar", true);
}

void NotchBar::refresh() {
    const auto& state = recorder_.state();
    const bool paused = state.is(Recorder::State::Kind::paused);
    const bool live = recording_layout::isLive(state);
    dot_->setPaused(paused);
    time_->setText(QString::fromStdString(timecode(recorder_.clock().elapsed(), false)));
    pause_->setIcon(glyph(paused ? Symbol::play : Symbol::pause, Qt::white));
    const QString name = paused ? i18n("Resume") : i18n("Pause");
    pause_->setAccessibleName(name);
    pause_->setToolTip(name);
    // Disabling the bar disables its children too, so neither button takes a click during the
    // countdown or while the take is being saved.
    setEnabled(live);
}

void NotchBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPath(roundedShape(QSizeF(size()), kRadius, true));
}

} // namespace velmo::ui

namespace velmo::ui {

void NotchBar::resizeEvent(QResizeEvent*) {
    // A window without translucency can't have see-through corners, so they are cut off with a
    // mask. The mask is made for one size and has to be rebuilt on each resize.
    if (!translucent_) setMask(maskOf(size(), roundedShape(QSizeF(size()), kRadius, true)));
}

} // namespace velmo::ui
