#include "ui/kit/activation.h"

#include <QApplication>
#include <QWidget>

namespace velmo::ui {

void activate(QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
    // An alert or sheet that waits for an answer stays in front of its window, with the keyboard.
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget())
        if (owner == &window) {
            modal->raise();
            modal->activateWindow();
            return;
        }
}

} // namespace velmo::ui
