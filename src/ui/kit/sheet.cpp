#include "ui/kit/sheet.h"

#include "ui/kit/controls.h"
#include "ui/kit/theme.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace velmo::ui {

namespace {

// Brings the sheet to the front once its window is on the screen: a sheet shown while its window
// is still being mapped would otherwise end up beneath it, the window being mapped and raised
// after it.
class RaiseWhenShown final : public QObject {
public:
    RaiseWhenShown(QWindow* window, QDialog* sheet)
        : QObject(sheet), window_(window), sheet_(sheet) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
            window_->removeEventFilter(this);
            // After the window's own handling of its first exposure.
            QMetaObject::invokeMethod(
                sheet_,
                [sheet = sheet_] {
                    if (!sheet->isVisible()) return;
                    sheet->raise();
                    sheet->activateWindow();
                },
                Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QWindow* window_;
    QDialog* sheet_;
};

} // namespace

void openSheet(QWidget* window, QDialog* sheet, std::function<void()> closed) {
    if (sheet->parentWidget() != window) sheet->setParent(window, sheet->windowFlags());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (closed) QObject::connect(sheet, &QDialog::finished, sheet, [closed](int) { closed(); });
    noStartingFocus(sheet);
    QWidget* top = window ? window->window() : nullptr;
    QWindow* native = top ? top->windowHandle() : nullptr;
    if (native && top->isVisible() && !native->isExposed()) new RaiseWhenShown(native, sheet);
    sheet->open();
}

QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title, int width, int spacing) {
    sheet->setWindowTitle(title);
    sheet->setFixedWidth(width);
    sheet->setAutoFillBackground(true);
    Theme::tint(sheet, QPalette::Window, Theme::panel);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(spacing);
    return column;
}

void fitSheetHeight(QDialog* sheet) {
    auto* layout = sheet->layout();
    if (!layout) return;
    // adjustSize() sizes wrapped text for the layout's preferred width and keeps a window within
    // two thirds of the screen; a sheet of fixed width needs the height its text takes at that
    // width, as far as the screen allows.
    layout->activate();
    int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                             : layout->totalSizeHint().height();
    if (auto* screen = sheet->screen())
        height = std::min(height, screen->availableGeometry().height());
    sheet->resize(sheet->width(), height);
}

QMessageBox* makeAlert(QWidget* window, const QString& title, const QString& message) {
    auto* alert = new QMessageBox(window);
    alert->setWindowTitle(title);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(title);
    alert->setInformativeText(message);
    // Informative text has no format of its own: keep it plain, whatever it holds.
    for (auto* label : alert->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        if (label->objectName() == QLatin1String("qt_msgbox_label")) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        }
    }
    alert->setIcon(QMessageBox::NoIcon);
    // Long messages wrap into a readable column rather than a narrow strip.
    alert->setStyleSheet(QStringLiteral("QLabel { min-width: 340px; }"));
    return alert;
}

} // namespace velmo::ui
