#include "ui/kit/activation.h"

#include <QWidget>

namespace velmo::ui {

void activate(QWidget& window) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace velmo::ui
