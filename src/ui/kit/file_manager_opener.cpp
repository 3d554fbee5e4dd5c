/*
 * Wraps the platform's two ways of opening a file manager into callables that share one failure
 * path, an alert naming the item.
 */
#include "ui/kit/file_manager_opener.h"

#include "platform/desktop/file_manager.h"
#include "ui/kit/i18n.h"
#include "ui/kit/sheet.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace velmo::ui {

namespace {

using Open = void (*)(const std::filesystem::path&, std::function<void()>);

// The failure callback may run after the window is gone, so the window is held by a QPointer,
// which turns null with it, and the item's path is copied. With no active window either, there is
// nowhere to put an alert and none is shown.
FileManagerOpener opener(QWidget* window, Open open) {
    return [window = QPointer<QWidget>(window), open](const std::filesystem::path& item) {
        open(item, [window, item] {
            // Over the window the user is in by then, else the one asked from.
            QWidget* over =
                QApplication::activeWindow() ? QApplication::activeWindow() : window.data();
            if (!over) return;
            auto* alert = makeAlert(over, i18n("Something went wrong"),
                                    i18n("Couldn't open the file manager to show “%1”.")
                                        .arg(QString::fromStdString(item.string())));
            alert->addButton(i18n("OK"), QMessageBox::AcceptRole);
            openSheet(over, alert);
        });
    };
}

} // namespace

FileManagerOpener revealer(QWidget* window) {
    return opener(window, revealInFileManager);
}

FileManagerOpener folderOpener(QWidget* window) {
    return opener(window, openInFileManager);
}

} // namespace velmo::ui
