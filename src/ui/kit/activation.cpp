#include "ui/kit/activation.h"

#include "platform/desktop/desktop_windows.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace velmo::ui {

namespace {

void requestNow(QWidget& window, std::uint32_t time) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && window.isVisible()) requestActivation(x11->connection(), window.winId(), time);
}

// Asks once the window is on the screen: the window manager ignores a request for a window it
// doesn't manage yet.
class RequestWhenShown final : public QObject {
public:
    RequestWhenShown(QWidget& window, std::uint32_t time)
        : QObject(&window), window_(&window), time_(time) {
        window.windowHandle()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* native = qobject_cast<QWindow*>(watched);
        if (native && event->type() == QEvent::Expose && native->isExposed()) {
            native->removeEventFilter(this);
            // After the window's own handling of its first exposure.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (window_) requestNow(*window_, time_);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    std::uint32_t time_;
};

// The alert or sheet that waits for an answer over `window`, if one shows.
QWidget* sheetOver(QWidget& window) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return nullptr;
    for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget())
        if (owner == &window) return modal;
    return nullptr;
}

} // namespace

void activate(QWidget& window, std::uint32_t requestTime) {
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    QWidget* target = &window;
    if (QWidget* sheet = sheetOver(window)) {
        sheet->raise();
        target = sheet;
    }
    target->activateWindow();
    if (!requestTime) return;
    QWindow* native = target->windowHandle();
    if (native && native->isExposed())
        requestNow(*target, requestTime);
    else if (native)
        new RequestWhenShown(*target, requestTime);
}

} // namespace velmo::ui
