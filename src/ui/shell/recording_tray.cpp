/*
 * Shows a stop symbol with a one-entry menu in the system tray. Icon clicks and the menu entry
 * look up the shared StatusTarget when they happen, so a new onClick redirects an item already on
 * show. Elapsed time is kept in title_ and reaches the user through the tooltip.
 */
#include "ui/shell/recording_tray.h"

#include "model/string_table.h"
#include "model/timecode.h"
#include "ui/kit/i18n.h"
#include "ui/kit/symbols.h"
#include "ui/kit/theme.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velmo::ui {

namespace {

constexpr const char* kStop = textKey("Stop recording");

QIcon stopIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(symbolPixmap(Symbol::stopCircle, size, Theme::rec()));
    return icon;
}

} // namespace

StatusTarget& StatusTarget::shared() {
    static StatusTarget target;
    return target;
}

RecordingTray::RecordingTray(bool showsTime, QObject* parent)
    : QObject(parent), showsTime_(showsTime), menu_(std::make_unique<QMenu>()),
      icon_(new QSystemTrayIcon(stopIcon(), this)) {
    if (showsTime_) title_ = QStringLiteral(" 0:00");
    auto* stop = menu_->addAction(i18n(kStop));
    connect(stop, &QAction::triggered, this, [] { StatusTarget::shared().click(); });
    // Qt doesn't take ownership of the menu, so menu_ has to keep it alive.
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [](QSystemTrayIcon::ActivationReason why) {
        // The other activation reasons, such as the right click that opens the menu, must not stop
        // the recording.
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::MiddleClick)
            StatusTarget::shared().click();
    });
    refreshTooltip();
}

RecordingTray::~RecordingTray() {
    icon_->hide();
}

void RecordingTray::show() {
    icon_->show();
}

void RecordingTray::setElapsed(double seconds) {
    if (!showsTime_) return;
    title_ = QStringLiteral(" ") + QString::fromStdString(timecode(seconds, false));
    refreshTooltip();
}

void RecordingTray::refreshTooltip() {
    // title_ brings its own leading space: " 0:00" gives "Stop recording · 0:00", and an empty
    // title leaves the bare label.
    icon_->setToolTip(title_.isEmpty() ? i18n(kStop) : i18n(kStop) + QStringLiteral(" ·") + title_);
}

} // namespace velmo::ui
