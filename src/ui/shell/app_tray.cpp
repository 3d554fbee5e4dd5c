/*
 * Swaps the main window for a tray icon and back. windowClosed() hides the window and shows the
 * icon; the event filter installed on the window then hides the icon at the next Show event,
 * whoever caused it.
 */
#include "ui/shell/app_tray.h"

#include "ui/kit/app_mark.h"
#include "ui/kit/i18n.h"

#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

namespace velmo::ui {

AppTray::AppTray(QWidget& window, std::function<void()> show, std::function<void()> quit)
    : window_(window), menu_(std::make_unique<QMenu>()), icon_(new QSystemTrayIcon(this)) {
    icon_->setIcon(appMarkIcon());
    icon_->setToolTip(i18n("Brisora Recorder"));
    menu_->addAction(i18n("Show Brisora Recorder"), this, show);
    menu_->addSeparator();
    menu_->addAction(i18n("Quit"), this, quit);
    // The icon doesn't take ownership of the menu, so menu_ has to keep it alive.
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this,
            [show](QSystemTrayIcon::ActivationReason reason) {
                // Other reasons, such as a middle click, do nothing here.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    show();
            });
    window_.installEventFilter(this);
}

AppTray::~AppTray() {
    window_.removeEventFilter(this);
    icon_->hide();
}

void AppTray::windowClosed() {
    window_.hide();
    icon_->show();
}

bool AppTray::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Show) icon_->hide();
    return QObject::eventFilter(watched, event);
}

} // namespace velmo::ui
